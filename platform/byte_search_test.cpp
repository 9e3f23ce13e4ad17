/*
 * Checks find_bytes against std::string_view::find on random input, then on fixed edge cases. Both
 * results become offsets, with -1 for not found, so that a pointer and an index can be compared.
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
    // The fixed seed gives the same rounds on each run.
    std::mt19937 random(5);
    for (int round = 0; round < 50000; ++round) {
        const char* alphabet = round % 2 == 0 ? "ab" : "abc\xff";
        const std::size_t letters = round % 2 == 0 ? 2 : 4;
        std::string text(random() % 200, 'a');
        for (char& c : text)
            c = alphabet[random() % letters];
        // 0 to 11 bytes, or 60 to 71 in every seventh round, so a needle may be empty or longer
        // than the text.
        std::string needle(random() % 12 + (round % 7 == 0 ? 60 : 0), 'a');
        for (char& c : needle)
            c = alphabet[random() % letters];
        // Planted because random letters would hardly ever form a long needle. The + 1 lets it end
        // the text, and keeps the divisor above zero when both sizes are equal.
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
    // The explicit length keeps the bytes after the first NUL. The NUL at 1 is followed by b, so
    // the match is at 3.
    const std::string nul("a\0b\0c", 5);
    EXPECT_EQ(offset_of(find_bytes(nul.data(), nul.size(), "\0c", 2), nul), 3);
}

} // namespace
