// For a system whose build reads every file and maps none: on Windows,
// while a view of a file is mapped, the file cannot be cut short, and other
// programs may do that while linesift reads it.

#include "platform/input_file.h"

long long input_file_size(const input_file&)
{
    return -1;
}

const char* map_input_window(const input_file&, long long, std::size_t)
{
    return nullptr;
}

void unmap_input_window(const char*, std::size_t) {}

long long take_input_window_fault(int*)
{
    return -1;
}
