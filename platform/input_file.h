#pragma once

#include <cstddef>
#include <cstdint>

// A file opened for reading only, with what the reader needs to know of it.
struct input_file {
    std::intptr_t handle = -1; // the system's descriptor or handle
    bool is_device = false; // a character device, such as a terminal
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
