#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

#include "linesift/search_kernel.h"
#include "testing/framed_text.h"

using filter_kernel = filter_result (*)(const byte_filter&, const char*, const char*, char);

// Checks a filter kernel against a plain search wherever the occurrence and
// the stop byte fall relative to its steps, the ends included, with any
// places, on texts that hold many candidates failing at any byte:
// with credit to spare it finds the first occurrence or stop byte; with
// little, it may give up, but never past one.
inline void expect_filter_agrees_with_plain_search(filter_kernel kernel)
{
    std::mt19937 random(99);
    const char stop = '\x1A';
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % (round % 4 == 0 ? 1500 : 300);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>("abc\xff"[random() % 4]);
        for (std::size_t stops = round % 3 == 0 ? random() % 3 : 0; stops > 0 && length > 0; --stops)
            text[random() % length] = stop;
        std::string needle;
        const std::size_t needle_length = 2 + random() % (round % 10 == 0 ? 70 : 5);
        for (std::size_t i = 0; i < needle_length; ++i)
            needle += static_cast<char>("abc\xff"[random() % 4]);
        // The needle and copies of it with one byte changed, anywhere.
        for (int copies = round % 5 == 0 && length > needle_length ? 1 + static_cast<int>(random() % 4) : 0;
             copies > 0; --copies) {
            std::string copy = needle;
            if (copies > 1) {
                char& changed = copy[random() % needle_length];
                changed = changed == 'a' ? 'b' : 'a';
            }
            text.replace(random() % (length - needle_length + 1), needle_length, copy);
        }
        if (text.size() < needle_length)
            continue;
        const std::size_t first = random() % needle_length;
        const std::size_t second = (first + 1 + random() % (needle_length - 1)) % needle_length;
        const std::size_t third = random() % needle_length;
        const bool rich = round % 3 != 0;
        const byte_filter filter = {needle.data(), needle_length, {first, second, third}, rich ? 1LL << 40 : 0};
        // Just outside the text, stop bytes, or the needle's last byte, which
        // completes an occurrence that the text's end begins.
        const char outside = round % 2 == 0 ? stop : needle.back();
        const framed_text framed = frame_text(text, outside, static_cast<std::size_t>(round / 2));
        const char* last = framed.end - needle_length;
        const filter_result result = kernel(filter, framed.begin, last, stop);
        const std::string_view in(text);
        const std::size_t expected =
            std::min(in.find(needle), in.substr(0, text.size() - needle_length + 1).find(stop));
        const long long want = expected == std::string_view::npos ? -1 : static_cast<long long>(expected);
        const long long got = result.found == nullptr ? -1 : result.found - framed.begin;
        const long long reached = result.reached - framed.begin;
        if (result.found == nullptr && reached <= last - framed.begin) {
            // It gave up: only with little credit, and never past an answer.
            ASSERT_FALSE(rich) << "text " << text << " needle " << needle;
            ASSERT_TRUE(want == -1 || want >= reached) << "text " << text << " needle " << needle;
            ASSERT_GT(result.spent, 2 * reached) << "gave up within its credit";
            continue;
        }
        ASSERT_EQ(got, want) << "text " << text << " needle " << needle << " places " << first << "," << second << "," << third;
        if (result.found == nullptr) {
            ASSERT_EQ(result.reached, last + 1);
        }
    }
}
