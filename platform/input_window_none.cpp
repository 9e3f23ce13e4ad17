// For a build that maps no input and reads every file: the fuzzers', whose
// fake files are never regular.

#include "platform/input_window.h"

const std::size_t input_window_size = 0;

std::size_t input_page_size()
{
    return 4096;
}

const char* map_input_window(const input_file&, long long, std::size_t)
{
    return nullptr;
}

void unmap_input_window(const char*, std::size_t) {}

window_fault take_window_fault()
{
    return {};
}
