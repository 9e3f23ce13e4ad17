#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>

using either_search = const char* (*)(const char*, const char*, char, char);

// Checks a search for the first of two bytes against a plain one, wherever
// they fall relative to the 16- and 64-byte steps.
inline void expect_either_agrees_with_plain_search(either_search search)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 200;
        std::string text(length, 'x');
        for (std::size_t marks = random() % 3; marks > 0 && length > 0; --marks)
            text[random() % length] = "\n\x1A"[random() % 2];
        const char* found = search(text.data(), text.data() + text.size(), '\n', '\x1A');
        const std::size_t expected = text.find_first_of("\n\x1A");
        ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - text.data()),
                  expected == std::string::npos ? -1LL : static_cast<long long>(expected))
            << "round " << round;
    }
}

using chunk_count = long long (*)(const char*, std::size_t, std::size_t);

// Checks a count of line chunks against counting them one by one, for lines
// short and long, ending around the 64-byte steps and at multiples of the
// chunk size.
inline void expect_counts_line_chunks(chunk_count count, std::size_t least_cut)
{
    std::mt19937 random(31);
    for (int round = 0; round < 5000; ++round) {
        const std::size_t cut = std::max(least_cut, std::size_t{1 + random() % 200});
        std::string text;
        long long expected = 0;
        for (std::size_t lines = random() % 12; lines > 0; --lines) {
            const std::size_t kind = random() % 4;
            const std::size_t length = kind == 0 ? cut * (1 + random() % 3) - 1 + random() % 3
                                       : kind == 1 ? random() % 4
                                                   : random() % (3 * cut);
            text += std::string(length, 'x') + "\n";
            expected += 1 + static_cast<long long>(length / cut);
        }
        ASSERT_EQ(count(text.data(), text.size(), cut), expected) << "round " << round << " cut " << cut;
    }
}
