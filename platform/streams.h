#pragma once

#include <cstddef>
#include <initializer_list>

// Sets up stdout and stderr as the system's text streams: unbuffered on a
// terminal (a console), and with a 4096-byte buffer, written out when full
// and at exit, on a file or a pipe. Where the system's text streams end
// lines in CR LF, every LF written through this header goes out as CR LF.
void set_up_standard_streams();

// Makes a write to a pipe whose reader has gone fail, instead of ending the
// process by a signal (POSIX's SIGPIPE; Windows has none).
void ignore_broken_pipes();

enum class standard_stream { output, error };

// Writes the parts, each up to its NUL, one after another to the stream, as
// set up above. A failure to write is not reported.
void write_message(standard_stream stream, std::initializer_list<const char*> parts);

// Writes length bytes to standard output: at once on a terminal, otherwise
// through a buffer of its own, larger than the stream's, written out when
// full, by flush_output() and at exit. Not to be mixed with write_message()
// to standard output. Returns 0, or the error number of a failed write.
int write_output(const char* data, std::size_t length);

// Writes out what write_output() holds. Returns 0, or the error number of a
// failed write.
int flush_output();

// Writes out what standard output holds and closes it: a file system may
// report only at the close that what was written did not reach it (NFS's or
// FUSE's write-back, a quota). Nothing is to be written to standard output
// after. Returns 0, or the error number of a failed write or of the close;
// a standard output that was never open is no failure, since any write to
// it failed first.
int close_output();

// Writes "label: text\n" (or "text\n" for an empty label) to stderr in one
// write that bypasses the stream's buffer, so it goes out at once.
void write_report(const char* label, const char* text);

// The report of a failed operation: write_report() with the error_text() of
// its error number.
void write_error_report(const char* label, int error_number);
