/*
 * Holds the memchr-and-words kernel to the check the AArch64 one shares.
 */
#include "linesift/search_plain.h"

#include "linesift/search_test_support.h"

namespace {

TEST(FilterBytes, PlainAgreesWithAPlainSearch)
{
    expect_filter_agrees_with_plain_search(filter_bytes_plain);
}

} // namespace
