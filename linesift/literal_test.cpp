#include "linesift/literal.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace {

// The offset of the first occurrence, or -1.
long find_in(const std::string& text, const std::string& needle)
{
    const literal_finder literal = prepare_literal(needle.c_str());
    const char* found = find_literal(literal, text.data(), text.data() + text.size());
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
}

// The search must agree with a plain one wherever the occurrence falls
// relative to the 16-, 32- and 64-byte steps, the ends included.
TEST(FindLiteral, AgreesWithAPlainSearch)
{
    std::mt19937 random(99);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 200;
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>("abc\xff"[random() % 4]);
        std::string needle;
        const std::size_t needle_length = 1 + random() % (round % 10 == 0 ? 70 : 5);
        for (std::size_t i = 0; i < needle_length; ++i)
            needle += static_cast<char>("abc\xff"[random() % 4]);
        const std::size_t expected = std::string_view(text).find(needle);
        ASSERT_EQ(find_in(text, needle), expected == std::string_view::npos ? -1 : static_cast<long>(expected))
            << "text " << text << " needle " << needle;
    }
}

TEST(PrepareLiteral, SkipsOnlyForLiteralsWithoutLineEnds)
{
    EXPECT_TRUE(prepare_literal("abc").skippable);
    EXPECT_FALSE(prepare_literal("").skippable);
    EXPECT_FALSE(prepare_literal("a\nb").skippable);
    EXPECT_FALSE(prepare_literal("a\r").skippable);
}

} // namespace
