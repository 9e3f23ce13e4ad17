/*
 * Checks both searches against std::string_view's find and rfind on random bytes, and on
 * hand-picked edges. Results are compared as offsets, with -1 for nothing found: one helper turns
 * a returned pointer into an offset, the other maps npos to the same -1. The seeds are fixed, so a
 * failing round comes back on the next run.
 */
#include "platform/byte_search.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace {

long long offset_of(const char* found, const std::string& text) { return found == nullptr ? -1 : found - text.data(); }

long long expected_offset(std::size_t found) { return found == std::string_view::npos ? -1 : static_cast<long long>(found); }

// Small alphabets make periodic needles and near misses common, which is
// where the shifts of a fast search go wrong.
TEST(FindBytes, AgreesWithAPlainSearch)
{
    std::mt19937 random(5);
    for (int round = 0; round < 50000; ++round) {
        const char* alphabet = round % 2 == 0 ? "ab" : "abc\xff";
        const std::size_t letters = round % 2 == 0 ? 2 : 4;
        std::string text(random() % 200, 'a');
        for (char& c : text)
            c = alphabet[random() % letters];
        // Lengths run from 0 to 11, or from 60 to 71 in every seventh round, so the needle may be
        // empty or longer than the text.
        std::string needle(random() % 12 + (round % 7 == 0 ? 60 : 0), 'a');
        for (char& c : needle)
            c = alphabet[random() % letters];
        // A long random needle hardly ever occurs by chance, so it is planted here. The + 1 lets
        // it end flush with the text: 4 bytes in 10 can start at 0 to 6.
        if (round % 5 == 0 && needle.size() <= text.size())
            text.replace(random() % (text.size() - needle.size() + 1), needle.size(), needle);
        ASSERT_EQ(offset_of(find_bytes(text.data(), text.size(), needle.data(), needle.size()), text),
                  expected_offset(std::string_view(text).find(needle)))
            << "text " << text << " needle " << needle;
    }
}

TEST(FindBytes, HandlesTheEdges)
{
    const std::string text = "abcabd";
    EXPECT_EQ(offset_of(find_bytes(text.data(), text.size(), "", 0), text), 0);
    EXPECT_EQ(offset_of(find_bytes(text.data(), text.size(), "abd", 3), text), 3);
    EXPECT_EQ(offset_of(find_bytes(text.data(), text.size(), "abcabd", 6), text), 0);
    EXPECT_EQ(offset_of(find_bytes(text.data(), text.size(), "abcabdx", 7), text), -1);
    EXPECT_EQ(offset_of(find_bytes(text.data(), 0, "a", 1), text), -1);
    const std::string nul("a\0b\0c", 5);
    // The NUL at 1 is followed by b, so the search must go on past it to the one at 3.
    EXPECT_EQ(offset_of(find_bytes(nul.data(), nul.size(), "\0c", 2), nul), 3);
}

TEST(FindLastByte, FindsTheLastOne)
{
    const std::string text = "a\nb\nc";
    EXPECT_EQ(offset_of(find_last_byte(text.data(), '\n', text.size()), text), 3);
    // Only "a\nb" is searched: the LF at 3 lies just past the length.
    EXPECT_EQ(offset_of(find_last_byte(text.data(), '\n', 3), text), 1);
    EXPECT_EQ(offset_of(find_last_byte(text.data(), '\n', 1), text), -1);
    EXPECT_EQ(offset_of(find_last_byte(text.data(), 'a', 0), text), -1);
    EXPECT_EQ(offset_of(find_last_byte(text.data(), 'a', 1), text), 0);
}

// Bytes next to the one sought (by value and by its high bit) at every
// place a word-at-a-time search could mistake them for it.
TEST(FindLastByte, AgreesWithAPlainSearch)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The literal is split because \x00 would otherwise take the a as another hex digit.
        const char* bytes = "\n\x0b\x09\x8a\x00" "a";
        // In odd rounds, an LF only now and then: long runs hold none.
        for (std::size_t i = random() % 200; i > 0; --i) {
            const std::size_t pick = random() % (round % 3 == 0 ? 6 : 5);
            text += pick == 0 && round % 2 == 1 && random() % 16 != 0 ? bytes[1 + random() % 4] : bytes[pick];
        }
        const std::size_t length = text.empty() ? 0 : random() % (text.size() + 1);
        ASSERT_EQ(offset_of(find_last_byte(text.data(), '\n', length), text),
                  expected_offset(std::string_view(text.data(), length).rfind('\n')))
            << "round " << round;
    }
}

} // namespace
