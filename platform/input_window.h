#pragma once

#include <cstddef>

#include "platform/input_file.h"

// The window of a regular file that the reader maps, and what faults in it
// tell. Each system's window is in input_window_<system>.cpp.

// The bytes of a regular file that the reader maps at a time, as the
// system's views cost: each costs the calls that make and drop it, and the
// pages of one count as the process's memory. 0 where nothing is mapped.
// Half of it is a multiple of where the system can start a view.
extern const std::size_t input_window_size;

// Maps length bytes of a regular file from offset (a multiple of half of
// input_window_size) for reading in place, as the one window of the
// process. Returns nullptr where the system cannot, and the caller reads
// instead.
//
// A page of the window that faults does not stop the process: from it (or
// from a boundary a little before it) to the window's end everything reads
// as zeros from then on, and take_window_fault() says where the file's own
// bytes end.
const char* map_input_window(const input_file& file, long long offset, std::size_t length);

// Releases the window.
void unmap_input_window(const char* window, std::size_t length);

// The system's page: where a file mapped is cut short, the rest of the page
// where it now ends reads as zeros without a fault, and every page after it
// faults. Half of input_window_size is a multiple of it.
std::size_t input_page_size();

// What the faults in the window have told since it was mapped or since the
// last take_window_fault().
struct window_fault {
    bool faulted = false;
    // Where the file's own bytes in the window end, as an offset in the
    // file: of the pages that faulted, the first. Decided at the fault, from
    // the file's size at that moment.
    long long own_end = 0;
    // 0 where the file is read on from own_end, by reads, which tell what
    // follows: a page at or past the file's end had been cut away, and the
    // file ended there (at its size then; the rest of its last page reads as
    // zeros, which it does not hold); or, on a system whose views keep the
    // bytes before a fault only up to some boundary before it, own_end is
    // that boundary, whatever the fault was. Otherwise the error number
    // (EIO) of a page within the file that could not be read: its bytes and
    // all after it are not the file's, and the input ends there.
    int error = 0;
};
window_fault take_window_fault();
