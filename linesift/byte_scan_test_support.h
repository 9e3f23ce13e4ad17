#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "testing/framed_text.h"

using any_search = const char* (*)(const char*, const char*, char, char, char);
using byte_find = const char* (*)(const char*, const char*, char);

// The bytes that a scan a word or a vector at a time could take for those
// sought: each one's neighbours by value and by the high bit, NUL and 0xFF,
// and a letter.
inline std::string near_misses(const std::string& sought)
{
    std::string misses;
    const auto add = [&](char miss) {
        if (sought.find(miss) == std::string::npos && misses.find(miss) == std::string::npos)
            misses += miss;
    };
    add('x');
    for (const char c : sought) {
        add(static_cast<char>(c + 1));
        add(static_cast<char>(c - 1));
        add(static_cast<char>(c ^ 0x80));
    }
    add('\0');
    add('\xff');
    return misses;
}

// length bytes of misses: runs of its first, and the others here and there.
inline std::string filler(std::mt19937& random, std::size_t length, const std::string& misses)
{
    std::string text(length, misses[0]);
    for (char& c : text) {
        if (random() % 3 == 0)
            c = misses[random() % misses.size()];
    }
    return text;
}

// A place in a text of length bytes (not 0): half the time next to a
// multiple of 64, where words and each vector step begin and end.
inline std::size_t place_in(std::mt19937& random, std::size_t length)
{
    if (random() % 2 == 0)
        return random() % length;
    const std::size_t edge = 64 * (random() % (length / 64 + 1)) + random() % 4;
    return edge >= 2 && edge - 2 < length ? edge - 2 : random() % length;
}

// A text's length: mostly short, now and then past 1024, so that a scan
// that takes longer steps as it goes takes several.
inline std::size_t length_for(std::mt19937& random, int round)
{
    return random() % (round % 8 == 0 ? 1100 : 200);
}

// Checks a search for the first (or, from_end, the last) byte of a value
// against a plain one, wherever it falls relative to the words, the vector
// steps and a 64-byte boundary, among bytes that differ from it by a bit,
// with that byte just outside the text.
inline void expect_finds_a_byte(byte_find find, bool from_end)
{
    std::mt19937 random(5);
    const std::string misses = near_misses("\x1A");
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = length_for(random, round);
        std::string text = filler(random, length, misses);
        for (std::size_t marks = random() % 3; marks > 0 && length > 0; --marks)
            text[place_in(random, length)] = '\x1A';
        const framed_text framed = frame_text(text, '\x1A', static_cast<std::size_t>(round));
        const char* found = find(framed.begin, framed.end, '\x1A');
        const std::size_t expected = from_end ? text.rfind('\x1A') : text.find('\x1A');
        ASSERT_EQ(found == nullptr ? -1LL : static_cast<long long>(found - framed.begin),
                  expected == std::string::npos ? -1LL : static_cast<long long>(expected))
            << "round " << round << (from_end ? ", from the end" : "");
    }
}

// Checks a search for the first of three bytes against a plain one,
// wherever they fall relative to the words and the 16-, 32- and 64-byte
// steps, among bytes that differ from them by a bit, also asked for two
// bytes (the third the same as the second) or for one.
inline void expect_any_agrees_with_plain_search(any_search search)
{
    std::mt19937 random(7);
    const std::string misses = near_misses("\n\x1A\r");
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = length_for(random, round);
        std::string text = filler(random, length, misses);
        for (std::size_t marks = random() % 4; marks > 0 && length > 0; --marks)
            text[place_in(random, length)] = "\n\x1A\r"[random() % 3];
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

using chunk_count = long long (*)(const char*, const char*, std::size_t);

// Checks a count of line chunks against counting them one by one, for
// every cut from 1 to 70 and for 1023 (those from least_cut on): lines
// empty, short (alone and in runs) and long, around multiples of the cut,
// and ending next to a multiple of 64 from the start, where words and
// vector steps end, holding bytes that differ from an LF by a bit.
inline void expect_counts_line_chunks(chunk_count count, std::size_t least_cut)
{
    std::mt19937 random(31);
    const std::string misses = near_misses("\n");
    std::vector<std::size_t> cuts(70);
    std::iota(cuts.begin(), cuts.end(), std::size_t{1});
    cuts.push_back(1023);
    for (const std::size_t cut : cuts) {
        if (cut < least_cut)
            continue;
        for (int round = 0; round < 150; ++round) {
            std::string text;
            long long expected = 0;
            for (std::size_t pieces = random() % 12; pieces > 0; --pieces) {
                // A line whose LF is one of the last two bytes of a 64-byte
                // block from the start, or the first of the next.
                const std::size_t gap = 64 - text.size() % 64 + 64 * (random() % 2);
                const std::size_t to_edge = gap >= 2 ? gap - 2 + random() % 3 : random() % 2;
                const std::size_t kind = random() % 6;
                const std::size_t length = kind == 0   ? cut * (1 + random() % 3) - 1 + random() % 3
                                           : kind == 1 ? random() % 4
                                           : kind == 2 ? to_edge
                                           : kind == 3 ? random() % 2
                                                       : random() % (3 * cut);
                // Empty and one-byte lines come in runs too, which fill
                // whole blocks with LFs.
                for (std::size_t lines = kind == 3 ? random() % 70 : 1; lines > 0; --lines) {
                    text += filler(random, length, misses) + "\n";
                    expected += 1 + static_cast<long long>(length / cut);
                }
            }
            // Past the text, LFs: each counted would be a chunk more.
            const framed_text framed = frame_text(text, '\n', static_cast<std::size_t>(round));
            ASSERT_EQ(count(framed.begin, framed.end, cut), expected) << "round " << round << " cut " << cut;
        }
    }
}
