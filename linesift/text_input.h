#pragma once

#include <cstddef>

#include "linesift/literal.h"
#include "platform/input_file.h"

// The bytes asked of the system per read.
constexpr std::size_t text_block_size = 128 * 1024;
// The bytes of a regular file mapped at a time, scanned in place; windows
// start at multiples of half this size. Pages touched count as the
// process's memory, so this bounds it.
constexpr std::size_t text_window_size = 4 * 1024 * 1024;
// Where in the block a read puts its bytes: aligned, since the system copies
// faster into an aligned buffer, with room in front for a held CR.
constexpr std::size_t text_read_offset = 64;

// An input file read as text: CR LF becomes LF (also when the pair is split
// between two reads), any other CR stays, and a 0x1A byte ends the input.
// For a file or a pipe nothing after a 0x1A is ever delivered; for a
// character device only the read that held it ends there.
//
// A regular file is read in place through a window mapped over it, as long
// as it can be mapped and until its end; from there on (or at once, for any
// other file) it is read into the block.
//
// Between calls:
// - data[start, end) holds the bytes read and not yet delivered, as read,
//   with their CR LF pairs and 0x1A bytes still in them: the pairs are
//   turned into LF as chunks are copied out, and a 0x1A is found in the
//   same pass that copies or passes over the bytes before it, and ends the
//   text there (in a window it is one pass over the file's bytes);
// - start is where a chunk begins: a line starts there, or a chunk of 1023
//   characters of the same line ended there;
// - cr_pending says that the last byte of the latest read (or the file's
//   last byte, at the end of a window) was a CR, kept out of the block
//   because the next byte decides whether it stays; the next read puts it
//   in front of its bytes, at block[text_read_offset - 1]; a window that
//   the file goes on past ends before such a CR, and the next starts at it;
// - ended says that a 0x1A was read from a file or a pipe, or that reading
//   failed (read_error), or that a file read through windows could not be
//   positioned to be read on: what is in the block is delivered, and then
//   nothing more;
// - data is the block, or the window: window_length bytes of the file from
//   window_offset.
// A plain end of file is not remembered: the next call asks the system
// again.
struct text_input {
    input_file file;
    std::size_t read_size = text_block_size; // tests shrink it to hit every boundary
    std::size_t window_size = text_window_size; // tests shrink it, or set 0 to read every file
    const char* data = nullptr;
    long long window_offset = 0;
    std::size_t window_length = 0;
    // Whether the file is still read through windows: false from where
    // none could be mapped, and once the one in use was found to hold the
    // file's own bytes only up to a place before its end (end is then at
    // most there): from that place on the file is read with reads, which
    // say whether it ends there.
    bool mapping = false;
    std::size_t start = 0;
    std::size_t end = 0;
    bool cr_pending = false;
    bool ended = false;
    // 0, or the error number of the failure that ends the input: a read that
    // failed, or a page of the window that could not be read. The bytes
    // before the failure are delivered (so the caller sees it once
    // read_line_chunk() returns nullptr), nothing after it is. A 0x1A
    // before a failed page ends the text first, and clears it.
    int read_error = 0;
    alignas(64) char block[text_read_offset + text_block_size];
};

// Opens the named file for text reading. Returns 0, or the error number.
int open_text_input(const char* name, text_input* input);

// Reads the next line chunk into buffer, which holds size bytes: up to
// size - 1 characters, ending after the first LF, then a NUL. The chunk may
// hold NUL bytes from the file. Returns buffer, or nullptr (leaving buffer
// untouched) when not one character could be read: at the end of the
// input, or at a failure to read it (input.read_error). A chunk begun
// before either is delivered.
char* read_line_chunk(char* buffer, std::size_t size, text_input& input);

// Moves past the lines and chunks (of size - 1 characters) at the front of
// the bytes already read that cannot hold the literal, so that the next
// read_line_chunk() with the same size reads the first chunk that might.
// Reads nothing, and changes nothing unless the literal is skippable.
//
// Returns where in that next chunk the first occurrence from there on
// starts, or no_occurrence when it saw none (the chunk may still hold one
// that goes on past the bytes read); chunk_matches_from() takes it.
std::size_t skip_to_candidate(text_input& input, const literal_finder& literal, std::size_t size);

// For an empty literal, which every chunk that does not begin with a NUL
// matches: copies to out (room bytes) the longest run of whole lines at the
// front of the bytes read that holds no CR, no NUL and no 0x1A, and moves
// past it. Such a run is its own text, and every chunk of it matches, so
// the run is exactly what the chunks of it (of size - 1 characters) would
// print. Returns its length, with the number of those chunks in *chunks, or
// 0 (reading nothing) when no such run is at the front.
std::size_t take_plain_lines(text_input& input, char* out, std::size_t room, std::size_t size, long long* chunks);
