#pragma once

#include <cstddef>

#include "linesift/search.h"
#include "linesift/text_input.h"

// Where sift() copies the matching chunks: write(context, data, length)
// returns 0, or the error number of a failed write, which ends the run.
struct chunk_output {
    int (*write)(void* context, const char* data, std::size_t length);
    void* context;
};

// The caller's buffers for one run: the chunk buffer (chunk_size bytes, at
// least 2; a chunk holds up to chunk_size - 1 characters), and the buffer
// that runs of plain lines go out through for an empty literal. Without
// the latter (plain_lines_size 0) every chunk is read one by one.
struct sift_buffers {
    char* chunk;
    std::size_t chunk_size;
    char* plain_lines;
    std::size_t plain_lines_size;
};

// The outcome of a run: the chunks copied, and 0 or the error number of the
// write that failed.
struct sift_result {
    long long count;
    int write_error;
};

// Reads the input's line chunks to the end of the input (or to a failure to
// read it: input.read_error), and copies each that holds the literal, up to
// its first NUL, to output. An empty literal matches every chunk that does
// not begin with a NUL. Chunks that cannot hold a non-empty literal are
// passed over unread.
//
// A plain end of file is not remembered: a second call reads on from
// there.
sift_result sift(text_input& input, const literal& sought, const sift_buffers& buffers, chunk_output output);
