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

// A long literal whose start the text repeats at every place: the search
// gives up comparing and searches the rest another way. Wherever the stop
// byte falls, before or after it does, the first of the two is found.
TEST(FindLiteral, FindsALongLiteralInTextThatRepeatsItsStart)
{
    const std::string needle = std::string(80, 'a') + "b";
    const std::string text = std::string(1200, 'a') + "b" + std::string(300, 'a');
    const std::size_t occurrence = 1200 - 80;
    EXPECT_EQ(find_in(text, needle), static_cast<long long>(occurrence));
    EXPECT_EQ(find_in(std::string(1500, 'a'), needle), -1);
    for (std::size_t stop = 0; stop < text.size(); ++stop) {
        std::string stopped = text;
        stopped[stop] = '\x1A';
        // A stop byte within the occurrence is where the text ends.
        const std::size_t first = stop < occurrence + needle.size() ? stop : occurrence;
        ASSERT_EQ(find_in(stopped, needle), static_cast<long long>(first)) << "stop " << stop;
    }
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
