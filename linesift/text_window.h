#pragma once

#include <cstddef>

#include "linesift/text_input.h"

// The reader's window over a regular file, and the checks that keep bytes
// that are not the file's own from being delivered. For the reader alone
// (text_input.cpp).

// Whether the reader maps its next bytes, rather than reading them.
inline bool reads_in_place(const text_input& input)
{
    return input.state.window.length != 0 || (input.state.window.in_use && input.window_size != 0);
}

// Maps the window that holds the first byte not delivered. Returns false
// when the file is to be read into the block from there on: at its end as
// it stands, where it cannot be mapped, or after a window that held the
// file's own bytes only up to a place before its end.
bool next_window(text_input& input);

// After a step that looked at the window's bytes from data[start] on, and
// takes data[start, taken): whether the window turned out to end early,
// where the file's own bytes in it end (a fault told, wherever it was) or
// before a page whose bytes it could not check. If so, it ends there (never
// before start: what was delivered stands).
bool window_ends_early(text_input& input, std::size_t taken);

// Releases the window, if one is mapped; the block holds the bytes from
// then on.
void drop_window(text_input& input);
