#include "platform/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>

// The texts of the Windows runtime, never the C library's of the system that
// happens to run it (Wine's strerror gives glibc's).
TEST(ErrorText, GivesTheWindowsRuntimesTexts)
{
    EXPECT_STREQ(error_text(ENOENT), "No such file or directory");
    EXPECT_STREQ(error_text(EEXIST), "File exists");
    EXPECT_STREQ(error_text(EACCES), "Permission denied");
    EXPECT_STREQ(error_text(EXDEV), "Improper link");
    EXPECT_STREQ(error_text(ENOSPC), "No space left on device");
    EXPECT_STREQ(error_text(EINVAL), "Invalid argument");
    EXPECT_STREQ(error_text(ENOMEM), "Not enough space");
    EXPECT_STREQ(error_text(ENAMETOOLONG), "Filename too long");
    EXPECT_STREQ(error_text(EILSEQ), "Illegal byte sequence");
}

TEST(ErrorText, CallsUnknownNumbersUnknown)
{
    for (int number : {-1, 15, 26, 35, 37, 43, 1 << 30})
        EXPECT_STREQ(error_text(number), "Unknown error") << number;
}
