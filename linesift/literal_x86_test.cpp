/*
 * Checks the SSE2, AVX2 and AVX-512 searches one by one against a plain search, whichever of them
 * best_rare_pair_search() would choose here. Each test passes a small wrapper that fixes the
 * search given to find_literal_with(), and those that need optional instructions first ask
 * this_x86_processor().
 */
#include "linesift/literal_x86.h"

#include <gtest/gtest.h>

#include "linesift/literal_test_support.h"
#include "linesift/processor_x86.h"

namespace {

const char* search_with_sse2(const literal_finder& literal, const char* begin, const char* end, char stop)
{
    return find_literal_with(find_rare_pair_sse2, literal, begin, end, stop);
}

const char* search_with_avx2(const literal_finder& literal, const char* begin, const char* end, char stop)
{
    return find_literal_with(find_rare_pair_avx2, literal, begin, end, stop);
}

const char* search_with_avx512(const literal_finder& literal, const char* begin, const char* end, char stop)
{
    return find_literal_with(find_rare_pair_avx512, literal, begin, end, stop);
}

TEST(FindLiteralX86, Sse2AgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(search_with_sse2);
}

TEST(FindLiteralX86, Avx512AgreesWithAPlainSearch)
{
    // Without the skip, the test program would die on an illegal instruction.
    if (!this_x86_processor().avx512)
        GTEST_SKIP() << "this processor has no AVX-512";
    expect_agrees_with_plain_search(search_with_avx512);
}

TEST(FindLiteralX86, Avx2AgreesWithAPlainSearch)
{
    if (!this_x86_processor().avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    expect_agrees_with_plain_search(search_with_avx2);
}

} // namespace
