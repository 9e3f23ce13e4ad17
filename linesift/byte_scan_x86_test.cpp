/*
 * Calls each x86 scan directly rather than through kernels(), so that a processor with AVX-512
 * still runs the narrower ones it would not choose.
 */
#include "linesift/byte_scan_x86.h"

#include <gtest/gtest.h>

#include "linesift/byte_scan_test_support.h"
#include "linesift/processor_x86.h"

namespace {

TEST(ByteScanX86, Sse2AgreesWithAPlainSearch)
{
    expect_any_agrees_with_plain_search(find_any_byte_sse2);
    expect_copies_to_any_byte(copy_to_any_byte_sse2);
    // 16 is an SSE2 register's width in bytes, as 32 and 64 are AVX2's and AVX-512's below.
    expect_counts_line_chunks(count_line_chunks_sse2, 16);
    expect_finds_a_byte(find_byte_from_end_sse2, true);
}

TEST(ByteScanX86, Avx2CountsAsAPlainCount)
{
    if (!this_x86_processor().avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    expect_counts_line_chunks(count_line_chunks_avx2, 32);
}

TEST(ByteScanX86, Avx512AgreesWithAPlainSearch)
{
    // Must come before any AVX-512 call: an instruction the processor lacks would end the whole
    // test program.
    if (!this_x86_processor().avx512)
        GTEST_SKIP() << "this processor has no AVX-512";
    expect_any_agrees_with_plain_search(find_any_byte_avx512);
    expect_copies_to_any_byte(copy_to_any_byte_avx512);
    expect_counts_line_chunks(count_line_chunks_avx512, 64);
    expect_finds_a_byte(find_byte_from_end_avx512, true);
}

} // namespace
