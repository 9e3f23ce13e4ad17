#include "platform/detail/error_text.h"

#include <cerrno>
#include <gtest/gtest.h>

// The texts of the Windows runtime, never the C library's of the system that
// happens to run it (Wine's strerror gives glibc's).
TEST(ErrorText, GivesTheWindowsRuntimesTexts)
{
    EXPECT_STREQ(error_text(0), "No error");
    EXPECT_STREQ(error_text(ENOMEM), "Not enough space");
    EXPECT_STREQ(error_text(ENAMETOOLONG), "Filename too long");
    EXPECT_STREQ(error_text(EILSEQ), "Illegal byte sequence");
    EXPECT_STREQ(error_text(EBADF), "Bad file descriptor");
    for (int unused : {15, 26, 35, 37, 43})
        EXPECT_STREQ(error_text(unused), "Unknown error") << unused;
}
