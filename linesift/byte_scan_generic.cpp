// The byte scans for any processor: the plain ones.

#include "linesift/byte_scan.h"

// Each public scan here only forwards, so the plain one keeps its own name for the tests and the
// vector kernels to call directly.
const char* find_byte(const char* begin, const char* end, char c)
{
    return find_byte_plain(begin, end, c);
}

const char* find_either_byte(const char* begin, const char* end, char a, char b)
{
    return find_either_byte_plain(begin, end, a, b);
}

const char* find_any_byte(const char* begin, const char* end, char a, char b, char c)
{
    return find_any_byte_plain(begin, end, a, b, c);
}

const char* find_byte_from_end(const char* begin, const char* end, char c)
{
    return find_byte_from_end_plain(begin, end, c);
}

// With none of the three bytes present, out needs room for the whole range.
std::size_t copy_to_any_byte(char* out, const char* begin, const char* end, char a, char b, char c)
{
    return copy_to_any_byte_plain(out, begin, end, a, b, c);
}

// Passes cut on unchecked: the caller keeps it at least 1.
long long count_line_chunks(const char* begin, const char* end, std::size_t cut)
{
    return count_line_chunks_plain(begin, end, cut);
}
