#pragma once

#include <cstddef>

// Makes stdout and stderr unbuffered when they are a terminal, and gives them
// a 4096-byte buffer, flushed at exit, when they are a file or a pipe.
void set_up_standard_streams();

// Writes length bytes to standard output: at once on a terminal, otherwise
// through a buffer of its own, larger than stdio's, written out when full
// and by flush_output(). Not to be mixed with stdio on stdout. Returns 0, or
// the error number of a failed write.
int write_output(const char* data, std::size_t length);

// Writes out what write_output() holds. Returns 0, or the error number of a
// failed write.
int flush_output();

// Writes "label: text\n" (or "text\n" for an empty label), where text is the
// error_text() of error_number, to stderr in one write that bypasses the
// stream's buffer, so it goes out at once.
void write_error_report(const char* label, int error_number);
