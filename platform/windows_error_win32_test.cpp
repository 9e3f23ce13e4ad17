#include "platform/detail/windows_error.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "platform/detail/error_text.h"

// What users read for the failures a move or an open meets on Windows.
TEST(ErrorNumberFromWindows, GivesTheTextsUsersAreToldOf)
{
    struct mapping_case {
        unsigned long windows_error;
        const char* text;
    };
    const mapping_case cases[] = {
        {2, "No such file or directory"},    // ERROR_FILE_NOT_FOUND
        {3, "No such file or directory"},    // ERROR_PATH_NOT_FOUND
        {5, "Permission denied"},            // ERROR_ACCESS_DENIED
        {32, "Permission denied"},           // ERROR_SHARING_VIOLATION: in use
        {33, "Permission denied"},           // ERROR_LOCK_VIOLATION
        {19, "Permission denied"},           // ERROR_WRITE_PROTECT
        {17, "Improper link"},               // ERROR_NOT_SAME_DEVICE
        {80, "File exists"},                 // ERROR_FILE_EXISTS
        {183, "File exists"},                // ERROR_ALREADY_EXISTS
        {112, "No space left on device"},    // ERROR_DISK_FULL
        {87, "Invalid argument"},            // ERROR_INVALID_PARAMETER
        {123, "Invalid argument"},           // ERROR_INVALID_NAME
        {267, "Invalid argument"},           // ERROR_DIRECTORY
        {0xFFFFFFFFul, "Invalid argument"},  // nothing better to say
        {109, "Broken pipe"},                // ERROR_BROKEN_PIPE
        {232, "Broken pipe"},                // ERROR_NO_DATA
        {233, "Broken pipe"},                // ERROR_PIPE_NOT_CONNECTED
        {6, "Bad file descriptor"},          // ERROR_INVALID_HANDLE
        {145, "Directory not empty"},        // ERROR_DIR_NOT_EMPTY
        {193, "Exec format error"},          // ERROR_BAD_EXE_FORMAT
    };
    for (const mapping_case& c : cases)
        EXPECT_STREQ(error_text(error_number_from_windows(c.windows_error)), c.text) << c.windows_error;
}

TEST(ErrorNumberFromWindows, UsesTheRuntimesNumbers)
{
    EXPECT_EQ(error_number_from_windows(2), 2);   // ENOENT
    EXPECT_EQ(error_number_from_windows(5), 13);  // EACCES
    EXPECT_EQ(error_number_from_windows(80), 17); // EEXIST
    EXPECT_EQ(error_number_from_windows(17), 18); // EXDEV
    EXPECT_EQ(error_number_from_windows(87), 22); // EINVAL
    EXPECT_EQ(error_number_from_windows(112), 28); // ENOSPC
}
