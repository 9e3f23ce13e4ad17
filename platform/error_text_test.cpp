/*
 * Pins down the wording that users see for common failures, the same from either system's table,
 * and the fallback for numbers outside it.
 */
#include "platform/detail/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>

// The texts users are told, whichever system's table gives them.
TEST(ErrorText, GivesTheUsersTextsExactly)
{
    EXPECT_STREQ(error_text(ENOENT), "No such file or directory");
    EXPECT_STREQ(error_text(EEXIST), "File exists");
    EXPECT_STREQ(error_text(EACCES), "Permission denied");
    EXPECT_STREQ(error_text(EXDEV), "Improper link");
    EXPECT_STREQ(error_text(ENOSPC), "No space left on device");
    EXPECT_STREQ(error_text(EINVAL), "Invalid argument");
    EXPECT_STREQ(error_text(ENOTDIR), "Not a directory");
    EXPECT_STREQ(error_text(EPIPE), "Broken pipe");
}

TEST(ErrorText, CallsUnknownNumbersUnknown)
{
    // One number below the table and two far above it, which an indexed table must refuse before
    // it looks them up.
    for (int number : {-1, 4095, 1 << 30})
        EXPECT_STREQ(error_text(number), "Unknown error") << number;
}
