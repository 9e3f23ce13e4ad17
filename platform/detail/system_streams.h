#pragma once

#include <cstddef>

#include "platform/streams.h"

// What each system's streams file gives the portable streams.cpp: how a
// standard stream is set up and how bytes reach it.

// Readies the system's side of the stream for write_stream(). Returns
// whether the stream is a terminal (a console), where nothing is to wait in
// a buffer.
bool set_up_stream(standard_stream stream);

// Writes all of data[0, length) to the stream as the system's text streams
// take it (where they end lines in CR LF, each LF as CR LF), going on after
// short writes; up to 64 KiB of data go out in one write. Returns 0, or the
// error number of the write that failed.
int write_stream(standard_stream stream, const char* data, std::size_t length);

// Writes data[0, length) to the stream as it stands: bytes already in the
// system's text form. Returns 0, or the error number of the write that
// failed.
int write_stream_as_is(standard_stream stream, const char* data, std::size_t length);

// Closes the stream. Returns 0, or the error number of the close that
// failed: EBADF for a stream that was never open.
int close_stream(standard_stream stream);

// Copies data[0, length) to out, which holds out_size bytes, in the form
// write_stream() writes it, as far as it fits. Returns the count of bytes
// of data used up, and puts the count written to out in *produced.
std::size_t to_stream_text(const char* data, std::size_t length, char* out, std::size_t out_size,
                           std::size_t* produced);
