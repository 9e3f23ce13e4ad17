/*
 * Runs each public scan and its plain counterpart through the same randomized checks, which hold
 * the expected answers, so a fault shared by both still shows. The checks take function pointers;
 * the chunk count also gets fixed cases around one cut.
 */
#include "linesift/byte_scan.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

#include "linesift/byte_scan_test_support.h"

namespace {

// The public scans, as this processor has them, and the plain ones.
TEST(FindAnyByte, AgreesWithAPlainSearch)
{
    expect_any_agrees_with_plain_search(find_any_byte);
    expect_any_agrees_with_plain_search(find_any_byte_plain);
    // Sends the patterns whose last two bytes are equal to the two-byte search, and the three-byte
    // one to the other. Without captures, the lambda converts to the function pointer wanted.
    expect_any_agrees_with_plain_search([](const char* begin, const char* end, char a, char b, char c) {
        return b == c ? find_either_byte(begin, end, a, b) : find_any_byte(begin, end, a, b, c);
    });
    expect_any_agrees_with_plain_search([](const char* begin, const char* end, char a, char b, char c) {
        return b == c ? find_either_byte_plain(begin, end, a, b) : find_any_byte_plain(begin, end, a, b, c);
    });
}

TEST(CopyToAnyByte, StopsAtTheFirst)
{
    expect_copies_to_any_byte(copy_to_any_byte);
    expect_copies_to_any_byte(copy_to_any_byte_plain);
}

// The first from the start, and the last from the end, both ways.
TEST(FindByte, FindsTheFirstAndTheLastWhereverTheyFall)
{
    expect_finds_a_byte(find_byte, false);
    expect_finds_a_byte(find_byte_plain, false);
    expect_finds_a_byte(find_byte_from_end, true);
    expect_finds_a_byte(find_byte_from_end_plain, true);
}

TEST(CountLineChunks, CountsEachLinesChunks)
{
    expect_counts_line_chunks(count_line_chunks, 1);
    expect_counts_line_chunks(count_line_chunks_plain, 1);
    const char empty_lines[] = "\n\n";
    const std::string full = std::string(1023, 'a') + "\n";
    // An empty line still counts as one chunk. With cut 1023, a line of 1023 bytes before its LF
    // gives 1 + 1023 / 1023 = 2, and one of 1022 gives 1.
    EXPECT_EQ(count_line_chunks(empty_lines, empty_lines + 2, 1023), 2);
    EXPECT_EQ(count_line_chunks(full.data(), full.data() + full.size(), 1023), 2);
    EXPECT_EQ(count_line_chunks(full.data() + 1, full.data() + full.size(), 1023), 1);
}

} // namespace
