#pragma once

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

#include "linesift/literal.h"

using literal_search = const char* (*)(const literal_finder&, const char*, const char*);

// Checks a search against a plain one wherever the occurrence falls
// relative to the 16-, 32- and 128-byte steps, the ends included.
inline void expect_agrees_with_plain_search(literal_search search)
{
    std::mt19937 random(99);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 300;
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>("abc\xff"[random() % 4]);
        std::string needle;
        const std::size_t needle_length = 1 + random() % (round % 10 == 0 ? 70 : 5);
        for (std::size_t i = 0; i < needle_length; ++i)
            needle += static_cast<char>("abc\xff"[random() % 4]);
        const literal_finder literal = prepare_literal(needle.c_str());
        const char* found = search(literal, text.data(), text.data() + text.size());
        const std::size_t expected = std::string_view(text).find(needle);
        ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - text.data()),
                  expected == std::string_view::npos ? -1LL : static_cast<long long>(expected))
            << "text " << text << " needle " << needle;
    }
}
