#pragma once

#include <gtest/gtest.h>
#include <random>
#include <string>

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
        // Now and then a text long enough for the plain kernel's stretches
        // of words and the memchr between them.
        const std::size_t length = random() % (round % 50 == 0 ? 12000 : round % 4 == 0 ? 1500 : 300);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>("abc\xff"[random() % 4]);
        for (std::size_t stops = round % 3 == 0 ? random() % 3 : 0; stops > 0 && length > 0; --stops)
            text[random() % length] = stop;
        // The third place in the needle, or just past it: one of two bytes,
        // or neither. Past it, the needle may be a single byte.
        const int kind = round % 3;
        std::string needle;
        const std::size_t needle_length =
            kind != 0 && round % 7 == 0 ? 1 : 2 + random() % (round % 10 == 0 ? 70 : 5);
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
        const std::size_t first = random() % needle_length;
        const std::size_t second =
            needle_length == 1 ? 0 : (first + 1 + random() % (needle_length - 1)) % needle_length;
        const std::size_t third = kind == 0 ? random() % needle_length : needle_length;
        const char alphabet[] = "abc\xff";
        const char allowed[2] = {kind == 0 ? needle[third] : alphabet[random() % 4],
                                 kind == 0 ? needle[third] : alphabet[random() % 4]};
        const bool rich = round % 4 != 0;
        const byte_filter filter = {needle.data(), needle_length, {first, second, third}, {allowed[0], allowed[1]},
                                    kind == 2, rich ? 1LL << 40 : 0};
        const std::size_t span = filter_span(filter);
        if (text.size() < span)
            continue;
        // Just outside the text, stop bytes, or the needle's last byte, which
        // completes an occurrence that the text's end begins.
        const char outside = round % 2 == 0 ? stop : needle.back();
        const framed_text framed = frame_text(text, outside, static_cast<std::size_t>(round / 2));
        const char* last = framed.end - span;
        const filter_result result = kernel(filter, framed.begin, last, stop);
        long long want = -1;
        for (std::size_t s = 0; s + span <= text.size() && want < 0; ++s) {
            const bool held = text.compare(s, needle_length, needle) == 0 &&
                              ((text[s + third] == allowed[0] || text[s + third] == allowed[1]) != (kind == 2));
            if (text[s] == stop || held)
                want = static_cast<long long>(s);
        }
        const long long got = result.found == nullptr ? -1 : result.found - framed.begin;
        const long long reached = result.reached - framed.begin;
        if (result.found == nullptr && reached <= last - framed.begin) {
            // It gave up: only with little credit, and never past an answer.
            ASSERT_FALSE(rich) << "text " << text << " needle " << needle;
            ASSERT_TRUE(want == -1 || want >= reached) << "text " << text << " needle " << needle;
            ASSERT_GT(result.spent, 2 * reached) << "gave up within its credit";
            continue;
        }
        ASSERT_EQ(got, want) << "text " << text << " needle " << needle << " places " << first << "," << second << ","
                             << third << " kind " << kind;
        if (result.found == nullptr) {
            ASSERT_EQ(result.reached, last + 1);
        }
    }
}
