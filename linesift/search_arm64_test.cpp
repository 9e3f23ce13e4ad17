/*
 * Holds the Advanced SIMD kernel to the same check as the portable one.
 */
#include "linesift/search_arm64.h"

#include "linesift/search_test_support.h"

namespace {

TEST(FilterBytesArm64, NeonAgreesWithAPlainSearch)
{
    expect_filter_agrees_with_plain_search(filter_bytes_neon);
}

} // namespace
