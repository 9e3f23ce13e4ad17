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
// of the file (or of a pipe whose writer has gone), or -1 on a read error,
// with its error number in *error. Interrupted reads are retried; on a
// descriptor that another program made non-blocking, a read that would
// block waits for bytes, as on any other.
long long read_input_file(const input_file& file, char* buffer, std::size_t size, int* error);

// Where the next read_input_file() starts: at offset from the file's start.
// Returns false when the file cannot be positioned.
bool seek_input_file(const input_file& file, long long offset);

// The size of a regular file now, or -1.
long long input_file_size(const input_file& file);

// Where the first hole of a regular file at or after offset begins, as far
// as the system tells: its size where it has none, or -1 where it cannot
// tell. A hole reads as zeros, but some file systems (tmpfs) fill the pages
// of a view of one with memory as they are read, where a read copies zeros
// and keeps nothing.
long long input_hole_from(const input_file& file, long long offset);

// Whether standard output is the input file itself: a regular file (not a
// terminal or a null device, which may be both), the same one. Reading it
// would read back what is written to it, without end.
bool input_is_output(const input_file& file);
