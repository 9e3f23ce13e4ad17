#include "linesift/byte_scan.h"

#include <gtest/gtest.h>
#include <string>

#include "linesift/byte_scan_test_support.h"

namespace {

TEST(FindEitherByte, AgreesWithAPlainSearch)
{
    expect_either_agrees_with_plain_search(find_either_byte);
    expect_either_agrees_with_plain_search(find_either_byte_plain);
}

TEST(CountLineChunks, CountsEachLinesChunks)
{
    expect_counts_line_chunks(count_line_chunks, 1);
    expect_counts_line_chunks(count_line_chunks_plain, 1);
    EXPECT_EQ(count_line_chunks("\n\n", 2, 1023), 2);
    EXPECT_EQ(count_line_chunks((std::string(1023, 'a') + "\n").c_str(), 1024, 1023), 2);
    EXPECT_EQ(count_line_chunks((std::string(1022, 'a') + "\n").c_str(), 1023, 1023), 1);
}

} // namespace
