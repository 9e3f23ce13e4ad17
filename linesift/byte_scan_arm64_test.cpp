/*
 * Holds the Advanced SIMD scans to the shared randomized checks.
 */
#include "linesift/byte_scan_arm64.h"

#include <gtest/gtest.h>

#include "linesift/byte_scan_test_support.h"

namespace {

TEST(ByteScanArm64, NeonAgreesWithAPlainSearch)
{
    expect_any_agrees_with_plain_search(find_any_byte_neon);
    expect_copies_to_any_byte(copy_to_any_byte_neon);
    // Cuts start at 16, the least this count takes.
    expect_counts_line_chunks(count_line_chunks_neon, 16);
}

} // namespace
