#include "linesift/byte_scan.h"

const char* find_either_byte_plain(const char* begin, const char* end, char a, char b)
{
    const char* first = find_byte(begin, end, a);
    const char* second = find_byte(begin, first != nullptr ? first : end, b);
    return second != nullptr ? second : first;
}

long long count_line_chunks_plain(const char* text, std::size_t length, std::size_t cut)
{
    long long chunks = 0;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* line_feed = find_byte(line, end, '\n');
        if (line_feed == nullptr)
            line_feed = end - 1;
        chunks += 1 + static_cast<long long>(static_cast<std::size_t>(line_feed - line) / cut);
        line = line_feed + 1;
    }
    return chunks;
}
