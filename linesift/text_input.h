#pragma once

#include <cstddef>

#include "platform/input_file.h"

// The bytes asked of the system per read.
constexpr std::size_t text_block_size = 64 * 1024;

// An input file read as text: CR LF becomes LF (also when the pair is split
// between two reads), any other CR stays, and a 0x1A byte ends the input.
// For a file or a pipe nothing after a 0x1A is ever delivered; for a
// character device only the read that held it ends there.
//
// Between calls:
// - block[start, end) holds translated bytes not yet delivered;
// - cr_pending says that the last byte of the latest read was a CR, not yet
//   delivered because the next byte decides whether it stays;
// - ended says that a 0x1A was read from a file or a pipe.
// A plain end of file or a read error is not remembered: the next call asks
// the system again.
struct text_input {
    input_file file;
    std::size_t read_size = text_block_size; // tests shrink it to hit every boundary
    std::size_t start = 0;
    std::size_t end = 0;
    bool cr_pending = false;
    bool ended = false;
    // One byte in front of the read area, for a pending CR.
    char block[1 + text_block_size];
};

// Opens the named file for text reading. Returns 0, or the error number.
int open_text_input(const char* name, text_input* input);

// Reads the next line chunk into buffer, which holds size bytes: up to
// size - 1 characters, ending after the first LF, then a NUL. The chunk may
// hold NUL bytes from the file. Returns buffer, or nullptr (leaving buffer
// untouched) when not one character could be read; a read error ends the
// input like the end of the file.
char* read_line_chunk(char* buffer, std::size_t size, text_input& input);
