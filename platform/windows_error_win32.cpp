#include "platform/detail/windows_error.h"

#include <cerrno>

namespace {

struct error_mapping {
    unsigned long windows_error;
    int error_number;
};

// The system's codes with their nearest error numbers, as the Windows C
// runtime maps them.
constexpr error_mapping mappings[] = {
    {1, EINVAL},     // ERROR_INVALID_FUNCTION
    {2, ENOENT},     // ERROR_FILE_NOT_FOUND
    {3, ENOENT},     // ERROR_PATH_NOT_FOUND
    {4, EMFILE},     // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},     // ERROR_ACCESS_DENIED
    {6, EBADF},      // ERROR_INVALID_HANDLE
    {7, ENOMEM},     // ERROR_ARENA_TRASHED
    {8, ENOMEM},     // ERROR_NOT_ENOUGH_MEMORY
    {9, ENOMEM},     // ERROR_INVALID_BLOCK
    {10, E2BIG},     // ERROR_BAD_ENVIRONMENT
    {11, ENOEXEC},   // ERROR_BAD_FORMAT
    {12, EINVAL},    // ERROR_INVALID_ACCESS
    {13, EINVAL},    // ERROR_INVALID_DATA
    {15, ENOENT},    // ERROR_INVALID_DRIVE
    {16, EACCES},    // ERROR_CURRENT_DIRECTORY
    {17, EXDEV},     // ERROR_NOT_SAME_DEVICE
    {18, ENOENT},    // ERROR_NO_MORE_FILES
    {33, EACCES},    // ERROR_LOCK_VIOLATION
    {53, ENOENT},    // ERROR_BAD_NETPATH
    {65, EACCES},    // ERROR_NETWORK_ACCESS_DENIED
    {67, ENOENT},    // ERROR_BAD_NET_NAME
    {80, EEXIST},    // ERROR_FILE_EXISTS
    {82, EACCES},    // ERROR_CANNOT_MAKE
    {83, EACCES},    // ERROR_FAIL_I24
    {87, EINVAL},    // ERROR_INVALID_PARAMETER
    {89, EAGAIN},    // ERROR_NO_PROC_SLOTS
    {108, EACCES},   // ERROR_DRIVE_LOCKED
    {109, EPIPE},    // ERROR_BROKEN_PIPE
    {112, ENOSPC},   // ERROR_DISK_FULL
    {114, EBADF},    // ERROR_INVALID_TARGET_HANDLE
    {128, ECHILD},   // ERROR_WAIT_NO_CHILDREN
    {129, ECHILD},   // ERROR_CHILD_NOT_COMPLETE
    {130, EBADF},    // ERROR_DIRECT_ACCESS_HANDLE
    {131, EINVAL},   // ERROR_NEGATIVE_SEEK
    {132, EACCES},   // ERROR_SEEK_ON_DEVICE
    {145, ENOTEMPTY}, // ERROR_DIR_NOT_EMPTY
    {158, EACCES},   // ERROR_NOT_LOCKED
    {161, ENOENT},   // ERROR_BAD_PATHNAME
    {164, EAGAIN},   // ERROR_MAX_THRDS_REACHED
    {167, EACCES},   // ERROR_LOCK_FAILED
    {183, EEXIST},   // ERROR_ALREADY_EXISTS
    {206, ENOENT},   // ERROR_FILENAME_EXCED_RANGE
    {215, EAGAIN},   // ERROR_NESTING_NOT_ALLOWED
    {232, EPIPE},    // ERROR_NO_DATA: the reading end of a pipe has gone
    {233, EPIPE},    // ERROR_PIPE_NOT_CONNECTED: nobody at the other end
    {1816, ENOMEM},  // ERROR_NOT_ENOUGH_QUOTA
};

} // namespace

int error_number_from_windows(unsigned long windows_error)
{
    for (const error_mapping& mapping : mappings) {
        if (mapping.windows_error == windows_error)
            return mapping.error_number;
    }
    // Write protection to sharing-buffer overflow (ERROR_SHARING_VIOLATION
    // among them): a file held by someone else is a refused access.
    if (windows_error >= 19 && windows_error <= 36)
        return EACCES;
    // Faults of an executable's format.
    if (windows_error >= 188 && windows_error <= 202)
        return ENOEXEC;
    return EINVAL;
}
