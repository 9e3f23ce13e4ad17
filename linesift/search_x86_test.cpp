/*
 * Runs each x86 filter kernel over the same fixed-seed random texts and compares it with a plain
 * search.
 */
#include "linesift/search_x86.h"

#include "linesift/processor_x86.h"
#include "linesift/search_test_support.h"

namespace {

TEST(FilterBytesX86, Sse2AgreesWithAPlainSearch)
{
    // Needs no processor check, as the kernel is compiled without a target attribute.
    expect_filter_agrees_with_plain_search(filter_bytes_sse2);
}

TEST(FilterBytesX86, Avx2AgreesWithAPlainSearch)
{
    if (!this_x86_processor().avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    expect_filter_agrees_with_plain_search(filter_bytes_avx2);
}

TEST(FilterBytesX86, Avx512AgreesWithAPlainSearch)
{
    // Skips first, since an unsupported instruction would end the whole test program.
    if (!this_x86_processor().avx512)
        GTEST_SKIP() << "this processor has no AVX-512";
    expect_filter_agrees_with_plain_search(filter_bytes_avx512);
}

} // namespace
