#pragma once

#include <cstddef>

// The byte scans of the reader and the loop, as fast as this processor
// makes them.

// Returns the first byte in [begin, end) that is a or b, or nullptr.
const char* find_either_byte(const char* begin, const char* end, char a, char b);

// Returns the first byte in [begin, end) that is a, b or c, or nullptr.
const char* find_any_byte(const char* begin, const char* end, char a, char b, char c);

// Returns the first byte in [begin, end) that is c, or nullptr. Not the C
// library's memchr, which some (Windows' msvcrt among them) scan a byte at
// a time.
const char* find_byte(const char* begin, const char* end, char c);

// Returns the last byte in [begin, end) that is c, or nullptr.
const char* find_byte_from_end(const char* begin, const char* end, char c);

// Copies the bytes of [begin, end) to out up to the first that is a, b or c
// (or to end), in the same pass as it looks for it. Returns the count
// copied.
std::size_t copy_to_any_byte(char* out, const char* begin, const char* end, char a, char b, char c);

// The number of chunks of at most cut characters (cut >= 1) that
// [begin, end) cuts into: whole lines, each ending in an LF.
long long count_line_chunks(const char* begin, const char* end, std::size_t cut);

// The same, the plain way: memchr, over spans that double where more than
// one byte is sought, and a machine word at a time where memchr will not
// serve. A processor without scans of its own uses these; tests compare
// with them.
const char* find_byte_plain(const char* begin, const char* end, char c);
const char* find_either_byte_plain(const char* begin, const char* end, char a, char b);
const char* find_any_byte_plain(const char* begin, const char* end, char a, char b, char c);
const char* find_byte_from_end_plain(const char* begin, const char* end, char c);
std::size_t copy_to_any_byte_plain(char* out, const char* begin, const char* end, char a, char b, char c);
long long count_line_chunks_plain(const char* begin, const char* end, std::size_t cut);
