#pragma once

#include <cstddef>
#include <unistd.h>

#include "linesift/text_input.h"

// A file is read into the block with reads of `step` bytes, or mapped in
// windows of window_pages pages.
inline void read_in_steps(text_input& input, std::size_t step, bool mapped, std::size_t window_pages = 2)
{
    input.read_size = step;
    input.window_size = mapped ? window_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}
