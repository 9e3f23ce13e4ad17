#include "platform/move.h"

#include <windows.h>

#include "platform/detail/windows_error.h"

// The system's plain move: it never replaces, renames within a volume, and
// copies a file (not a directory) to another volume.
int move_no_replace(const char* from, const char* to)
{
    if (MoveFileA(from, to))
        return 0;
    return error_number_from_windows(GetLastError());
}
