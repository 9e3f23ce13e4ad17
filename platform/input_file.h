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
// as zeros from then on, and
// take_input_window_fault() says where the file's own bytes end.
const char* map_input_window(const input_file& file, long long offset, std::size_t length);

// Releases the window.
void unmap_input_window(const char* window, std::size_t length);

// The system's page: where a file mapped is cut short, the rest of the page
// where it now ends reads as zeros without a fault, and every page after it
// faults. Half of input_window_size is a multiple of it.
std::size_t input_page_size();

// Whether a page of the window has faulted since the window was mapped or
// the last call. Returns -1 if none has. Otherwise returns the offset in the
// file where its own bytes in the window end (of the pages that faulted,
// the first), decided at the fault from the file's size at that moment:
// - a page at or past the file's end had been cut away: the file ended
//   there (at its size then; the rest of its last page reads as zeros,
//   which it does not hold), and *error is 0;
// - a page within the file could not be read: its bytes and all after it
//   are not the file's, and *error is the error number (EIO).
// A system whose views keep the bytes before a fault only to some boundary
// before it says 0 for both: the file is read on from that end, and a read
// up to the fault tells whether the file ended or could not be read.
long long take_input_window_fault(int* error);
