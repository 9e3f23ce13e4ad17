#include "linesift/literal_x86.h"

#include <gtest/gtest.h>

#include "linesift/literal_test_support.h"

namespace {

const char* search_with_sse2(const literal_finder& literal, const char* begin, const char* end)
{
    return find_literal_with(find_rare_pair_sse2, literal, begin, end);
}

const char* search_with_avx2(const literal_finder& literal, const char* begin, const char* end)
{
    return find_literal_with(find_rare_pair_avx2, literal, begin, end);
}

TEST(FindLiteralX86, Sse2AgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(search_with_sse2);
}

TEST(FindLiteralX86, Avx2AgreesWithAPlainSearch)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";
    expect_agrees_with_plain_search(search_with_avx2);
}

} // namespace
