/*
 * Runs the NEON search through find_literal_with() and checks it against a plain search on the
 * shared random texts and needles.
 */
#include "linesift/literal_arm64.h"

#include <gtest/gtest.h>

#include "linesift/literal_test_support.h"

namespace {

const char* search_with_neon(const literal_finder& literal, const char* begin, const char* end, char stop)
{
    return find_literal_with(find_rare_pair_neon, literal, begin, end, stop);
}

TEST(FindLiteralArm64, NeonAgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(search_with_neon);
}

} // namespace
