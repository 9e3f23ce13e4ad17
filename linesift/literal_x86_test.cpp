#include "linesift/literal_x86.h"

#include <gtest/gtest.h>

#include "linesift/literal_test_support.h"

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

bool has_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

TEST(FindLiteralX86, Sse2AgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(search_with_sse2);
    expect_either_agrees_with_plain_search(find_either_byte_sse2);
}

TEST(FindLiteralX86, Avx512AgreesWithAPlainSearch)
{
    if (!has_avx512())
        GTEST_SKIP() << "this processor has no AVX-512";
    expect_agrees_with_plain_search(search_with_avx512);
    expect_either_agrees_with_plain_search(find_either_byte_avx512);
    expect_counts_line_chunks(count_line_chunks_avx512, 64);
}

TEST(FindLiteralX86, Avx2AgreesWithAPlainSearch)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";
    expect_agrees_with_plain_search(search_with_avx2);
}

} // namespace
