#pragma once

#include <cstddef>
#include <cstring>

// The byte scans of the reader and the loop, as fast as this processor
// makes them.

// Returns the first byte in [begin, end) that is a or b, or nullptr.
const char* find_either_byte(const char* begin, const char* end, char a, char b);

// Returns the first byte in [begin, end) that is c, or nullptr.
inline const char* find_byte(const char* begin, const char* end, char c)
{
    return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

// The number of chunks of at most cut characters (cut >= 1) that text cuts
// into: text is whole lines, each ending in an LF.
long long count_line_chunks(const char* text, std::size_t length, std::size_t cut);

// The same, the plain way: memchr, then a line at a time. A processor
// without scans of its own uses these; tests compare with them.
const char* find_either_byte_plain(const char* begin, const char* end, char a, char b);
long long count_line_chunks_plain(const char* text, std::size_t length, std::size_t cut);
