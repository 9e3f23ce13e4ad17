/*
 * Gives the text for an error number by using the number as an index into a constant table. The
 * order of the rows is therefore the meaning: a row added or dropped in the middle would shift the
 * text of every later number.
 */
#include "platform/detail/error_text.h"

namespace {

// The Windows C runtime's texts, indexed by its error numbers (EPERM = 1 to
// EILSEQ = 42); the numbers it leaves unused read "Unknown error".
constexpr const char* texts[] = {
    "No error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function call",
    "Input/output error",
    "No such device or address",
    "Arg list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Not enough space",
    "Permission denied",
    "Bad address",
    "Unknown error",
    "Resource device",
    "File exists",
    "Improper link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Unknown error",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Domain error",
    "Result too large",
    "Unknown error",
    "Resource deadlock avoided",
    "Unknown error",
    "Filename too long",
    "No locks available",
    "Function not implemented",
    "Directory not empty",
    "Illegal byte sequence",
};

} // namespace

const char* error_text(int error_number)
{
    // The table has 43 rows, 0 to 42: 42 gives "Illegal byte sequence" and 43 is refused. The cast
    // keeps the comparison signed.
    if (error_number < 0 || error_number >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown error";
    // Unlike a number out of range, 0 has a row of its own, "No error".
    return texts[error_number];
}
