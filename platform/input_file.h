#pragma once

#include <cstddef>
#include <cstdint>

// A file opened for reading only, with what the reader needs to know of it.
struct input_file {
    std::intptr_t handle = -1; // the system's descriptor or handle
    bool is_device = false; // a character device, such as a terminal
    bool is_regular = false; // a regular file, which may be mapped
};

// Opens an existing file by name for reading only; nothing is created or
// truncated, and others may go on reading and writing it (where the system
// lets a reader forbid it, not deleting or renaming it). A directory is
// refused with EACCES. Returns 0, or the error number of the failure.
int open_input_file(const char* name, input_file* out);

// Reads up to size bytes into buffer. Returns the count read, 0 at the end
// of the file (or of a pipe whose writer has gone), or -1 on a read error.
// Interrupted reads are retried.
long long read_input_file(const input_file& file, char* buffer, std::size_t size);

// Where the next read_input_file() starts: at offset from the file's start.
// Returns false when the file cannot be positioned.
bool seek_input_file(const input_file& file, long long offset);

// The size of a regular file now, or -1.
long long input_file_size(const input_file& file);

// Maps length bytes of a regular file from offset (a multiple of the page
// size) for reading in place, as the one window of the process. Returns
// nullptr where the system cannot, and the caller reads instead.
//
// A file cut short under the window does not stop the process: the pages it
// no longer holds read as zeros from then on (as the rest of its last page
// already does), and input_window_was_cut() says so.
const char* map_input_window(const input_file& file, long long offset, std::size_t length);

// Releases the window.
void unmap_input_window(const char* window, std::size_t length);

// Whether pages of the window have read as zeros because the file was cut
// short since the last call.
bool input_window_was_cut();
