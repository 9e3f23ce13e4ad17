#include "linesift/literal.h"

#include <gtest/gtest.h>
#include <string>

#include "linesift/literal_test_support.h"

namespace {

// The offset of the first occurrence, or -1.
long long find_in(const std::string& text, const std::string& needle)
{
    const literal_finder literal = prepare_literal(needle.c_str());
    const char* found = find_literal(literal, text.data(), text.data() + text.size(), '\x1A');
    return found == nullptr ? -1 : found - text.data();
}

TEST(FindLiteral, FindsTheFirstWholeOccurrence)
{
    EXPECT_EQ(find_in("hello world", "world"), 6);
    EXPECT_EQ(find_in("hello world", "worlds"), -1);
    EXPECT_EQ(find_in("aaaab", "aab"), 2);
    EXPECT_EQ(find_in("ab", "abc"), -1);
    EXPECT_EQ(find_in("", "a"), -1);
    EXPECT_EQ(find_in("x", "x"), 0);
    EXPECT_EQ(find_in(std::string(100, 'q') + "zz", "zz"), 100);
    EXPECT_EQ(find_in(std::string(100, 'q') + "z", "zz"), -1);
    // The stop byte, when it comes first.
    EXPECT_EQ(find_in("abc\x1A" "def", "def"), 3);
    EXPECT_EQ(find_in("abc\x1A" "def", "bc"), 1);
    EXPECT_EQ(find_in(std::string(200, 'q') + "\x1A", "zz"), 200);
    EXPECT_EQ(find_in("z\x1A", "z"), 0);
}

TEST(FindLiteral, AgreesWithAPlainSearch)
{
    expect_agrees_with_plain_search(find_literal);
}

TEST(PrepareLiteral, SkipsOnlyForLiteralsWithoutLineEnds)
{
    EXPECT_TRUE(prepare_literal("abc").skippable);
    EXPECT_FALSE(prepare_literal("").skippable);
    EXPECT_FALSE(prepare_literal("a\nb").skippable);
    EXPECT_FALSE(prepare_literal("a\r").skippable);
    EXPECT_FALSE(prepare_literal("a\x1A").skippable);
}

} // namespace
