#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "testing/framed_text.h"

using any_search = const char* (*)(const char*, const char*, char, char, char);
using byte_find = const char* (*)(const char*, const char*, char);

// Checks a search for the first (or, from_end, the last) byte of a value
// against a plain one, wherever it falls relative to the vector steps and
// to a 64-byte boundary, with that byte just outside the text.
inline void expect_finds_a_byte(byte_find find, bool from_end)
{
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 200, 'x');
        for (std::size_t marks = random() % 3; marks > 0 && !text.empty(); --marks)
            text[random() % text.size()] = '\x1A';
        const framed_text framed = frame_text(text, '\x1A', static_cast<std::size_t>(round));
        const char* found = find(framed.begin, framed.end, '\x1A');
        const std::size_t expected = from_end ? text.rfind('\x1A') : text.find('\x1A');
        ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - framed.begin),
                  expected == std::string::npos ? -1LL : static_cast<long long>(expected))
            << "round " << round << (from_end ? ", from the end" : "");
    }
}

// Checks a search for the first of three bytes against a plain one,
// wherever they fall relative to the 16-, 32- and 64-byte steps, also
// asked for two bytes (the third the same as the second) or for one.
inline void expect_any_agrees_with_plain_search(any_search search)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 200;
        std::string text(length, 'x');
        for (std::size_t marks = random() % 4; marks > 0 && length > 0; --marks)
            text[random() % length] = "\n\x1A\r"[random() % 3];
        const char* wanted[] = {"\n\x1A\r", "\n\x1A\x1A", "\r\r\r"};
        for (const char* bytes : wanted) {
            const framed_text framed = frame_text(text, bytes[0], static_cast<std::size_t>(round));
            const char* found = search(framed.begin, framed.end, bytes[0], bytes[1], bytes[2]);
            const std::size_t expected = text.find_first_of(std::string(bytes, 3));
            ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - framed.begin),
                      expected == std::string::npos ? -1LL : static_cast<long long>(expected))
                << "round " << round << " looking for " << bytes;
        }
    }
}

using any_copy = std::size_t (*)(char*, const char*, const char*, char, char, char);

// Checks a copy up to the first of three bytes: it stops where a plain
// search finds the first, copies those bytes, and writes nothing past them.
inline void expect_copies_to_any_byte(any_copy copy)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random() % 200;
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + random() % 26);
        for (std::size_t marks = random() % 3; marks > 0 && length > 0; --marks)
            text[random() % length] = "\r\0\x1A"[random() % 3];
        std::string out(length + 64, '~');
        const framed_text framed = frame_text(text, 'a', static_cast<std::size_t>(round));
        const std::size_t copied = copy(out.data(), framed.begin, framed.end, '\r', '\0', '\x1A');
        const std::size_t expected = std::min(text.find_first_of(std::string("\r\0\x1A", 3)), length);
        ASSERT_EQ(copied, expected) << "round " << round;
        ASSERT_EQ(out.substr(0, copied), text.substr(0, copied)) << "round " << round;
        ASSERT_EQ(out.find_first_not_of('~', copied), std::string::npos) << "round " << round;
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
        // Past the text, LFs: each counted would be a chunk more.
        const framed_text framed = frame_text(text, '\n', static_cast<std::size_t>(round));
        ASSERT_EQ(count(framed.begin, text.size(), cut), expected) << "round " << round << " cut " << cut;
    }
}
