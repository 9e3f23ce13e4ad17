#include "linesift/literal_x86.h"

#include <gtest/gtest.h>

#include "linesift/literal_test_support.h"

TEST(FindLiteralX86, Sse2AgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(find_literal_sse2);
}

TEST(FindLiteralX86, Avx2AgreesWithAPlainSearch)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";
    expect_agrees_with_plain_search(find_literal_avx2);
}
