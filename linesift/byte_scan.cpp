/*
 * Byte searches, a copy and a chunk count made from memchr and steps from LF to LF. The two-byte
 * and three-byte searches are built on the one-byte search, and the copy takes its length from the
 * three-byte search.
 */
#include "linesift/byte_scan.h"

#include <cstring>

#include "platform/byte_search.h"

const char* find_byte_plain(const char* begin, const char* end, char c)
{
    return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

const char* find_either_byte_plain(const char* begin, const char* end, char a, char b)
{
    const char* first = find_byte_plain(begin, end, a);
    // Searching only up to the first hit means that a second one lies before it: in "xba" a is at
    // 2, so b is sought in "xb" and wins at 1.
    const char* second = find_byte_plain(begin, first != nullptr ? first : end, b);
    return second != nullptr ? second : first;
}

const char* find_any_byte_plain(const char* begin, const char* end, char a, char b, char c)
{
    const char* first = find_either_byte_plain(begin, end, a, b);
    const char* third = find_byte_plain(begin, first != nullptr ? first : end, c);
    return third != nullptr ? third : first;
}

const char* find_byte_from_end_plain(const char* begin, const char* end, char c)
{
    return find_last_byte(begin, c, static_cast<std::size_t>(end - begin));
}

std::size_t copy_to_any_byte_plain(char* out, const char* begin, const char* end, char a, char b, char c)
{
    const char* found = find_any_byte_plain(begin, end, a, b, c);
    const std::size_t length = static_cast<std::size_t>((found != nullptr ? found : end) - begin);
    std::memcpy(out, begin, length);
    return length;
}

long long count_line_chunks_plain(const char* text, std::size_t length, std::size_t cut)
{
    long long chunks = 0;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* line_feed = find_byte_plain(line, end, '\n');
        if (line_feed == nullptr)
            line_feed = end - 1;
        // The LF takes a place in its chunk too: with cut 1023, 1022 characters give 1 chunk and
        // 1023 give 2.
        chunks += 1 + static_cast<long long>(static_cast<std::size_t>(line_feed - line) / cut);
        line = line_feed + 1;
    }
    return chunks;
}
