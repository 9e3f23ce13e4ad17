#include "platform/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

TEST(ErrorText, GivesTheUsersTextsExactly)
{
    EXPECT_STREQ(error_text(ENOENT), "No such file or directory");
    EXPECT_STREQ(error_text(EEXIST), "File exists");
    EXPECT_STREQ(error_text(EACCES), "Permission denied");
    EXPECT_STREQ(error_text(EXDEV), "Improper link");
    EXPECT_STREQ(error_text(ENOSPC), "No space left on device");
    EXPECT_STREQ(error_text(EINVAL), "Invalid argument");
    EXPECT_STREQ(error_text(ENOTDIR), "Not a directory");
}

TEST(ErrorText, CallsUnknownNumbersUnknown)
{
    for (int number : {0, -1, 4095, 1 << 30})
        EXPECT_STREQ(error_text(number), "Unknown error") << number;
}

// Outside the texts chosen above, the table keeps the C library's English.
TEST(ErrorText, MatchesTheCLibraryInEnglishElsewhere)
{
    for (int number = 1; number < 200; ++number) {
        const std::string text = error_text(number);
        if (number == EXDEV || text == "Unknown error")
            continue;
        EXPECT_EQ(text, strerror(number)) << number;
    }
}
