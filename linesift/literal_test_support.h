#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

#include "linesift/literal.h"
#include "testing/framed_text.h"

using literal_search = const char* (*)(const literal_finder&, const char*, const char*, char);

// Checks a search against a plain one wherever the occurrence and the stop
// byte fall relative to the 16-, 32- and 128-byte steps, the ends included,
// and on texts long enough to hold many candidates that fail before either.
inline void expect_agrees_with_plain_search(literal_search search)
{
    std::mt19937 random(99);
    const char stop = '\x1A';
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % (round % 4 == 0 ? 1500 : 300);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>("abc\xff"[random() % 4]);
        // Now and then a stop byte or two, anywhere.
        for (std::size_t stops = round % 3 == 0 ? random() % 3 : 0; stops > 0 && length > 0; --stops)
            text[random() % length] = stop;
        std::string needle;
        const std::size_t needle_length = 1 + random() % (round % 10 == 0 ? 70 : 5);
        for (std::size_t i = 0; i < needle_length; ++i)
            needle += static_cast<char>("abc\xff"[random() % 4]);
        // In one round of five (every round of a long needle among them), the
        // needle and copies of it with one byte changed, anywhere in the
        // text: occurrences of long needles, and candidates that fail at any
        // byte of them.
        std::mt19937 plant(static_cast<unsigned>(round));
        for (int copies = round % 5 == 0 && length > needle_length ? 1 + static_cast<int>(plant() % 4) : 0;
             copies > 0; --copies) {
            std::string copy = needle;
            if (copies > 1) {
                char& changed = copy[plant() % needle_length];
                changed = changed == 'a' ? 'b' : 'a';
            }
            text.replace(plant() % (length - needle_length + 1), needle_length, copy);
        }
        const literal_finder literal = prepare_literal(needle.c_str());
        // Just outside the text, stop bytes, or the needle's last byte, which
        // completes an occurrence of it that the text's end begins: a search
        // that looks past either end finds one there.
        const char outside = round % 2 == 0 ? stop : needle.back();
        const framed_text framed = frame_text(text, outside, static_cast<std::size_t>(round / 2));
        const char* found = search(literal, framed.begin, framed.end, stop);
        const std::size_t occurrence = std::string_view(text).find(needle);
        const std::size_t expected = std::min(occurrence, std::string_view(text).find(stop));
        ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - framed.begin),
                  expected == std::string_view::npos ? -1LL : static_cast<long long>(expected))
            << "text " << text << " needle " << needle;
    }
}
