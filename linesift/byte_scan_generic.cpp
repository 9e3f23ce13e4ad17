// The byte scans for any processor: the plain ones.

#include "linesift/byte_scan.h"

const char* find_either_byte(const char* begin, const char* end, char a, char b)
{
    return find_either_byte_plain(begin, end, a, b);
}

long long count_line_chunks(const char* text, std::size_t length, std::size_t cut)
{
    return count_line_chunks_plain(text, length, cut);
}
