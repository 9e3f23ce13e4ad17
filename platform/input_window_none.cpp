// For a system whose build reads every file and maps none. On Windows,
// while a view of a file is mapped, other programs cannot cut the file
// short. Under Wine, a view of a file that Linux cannot map (a FUSE file
// with direct I/O, say) is read into memory when it is mapped, and a read
// that fails or stops short there leaves zeros, with no fault: the bytes
// past it would be lost without a word. Reads report that failure.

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
