#include "linesift/byte_scan.h"
#include "linesift/kernels.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The first byte of [begin, end) that is one of bytes, or nullptr. memchr
// is fast, but goes on to the end of what it is given: each round gives it
// a span twice as long as the one before, and looks for each byte after the
// first only up to the first found, so that what a search costs follows the
// distance to the byte it finds.
template <std::size_t count>
const char* find_first_of(const char* begin, const char* end, const char (&bytes)[count])
{
    const std::size_t size = static_cast<std::size_t>(end - begin);
    for (std::size_t from = 0, span = 64; from < size; from += span, span *= 2) {
        const char* here = begin + from;
        const char* found = nullptr;
        const char* stop = begin + (size - from > span ? from + span : size);
        for (const char byte : bytes) {
            if (const void* at = std::memchr(here, byte, static_cast<std::size_t>(stop - here)))
                stop = found = static_cast<const char*>(at);
        }
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// A machine word of bytes, which memory may hold either end first: on a
// 32-bit processor a 64-bit word would take two registers.
using word = std::uintptr_t;
constexpr std::size_t word_size = sizeof(word);
constexpr word ones = ~word{0} / 0xFF;
constexpr word low_sevens = ones * 0x7F;
constexpr bool little_endian = std::endian::native == std::endian::little;
static_assert(little_endian || std::endian::native == std::endian::big);

word load(const char* at)
{
    word bytes;
    std::memcpy(&bytes, at, word_size);
    return bytes;
}

// The high bit of each byte of bytes that is c, and no other bit. No carry
// runs from one byte into the next (as the shorter test lets one run into
// the bytes above a match), so that each byte is told on its own, whichever
// end of the word comes first in memory.
word bytes_equal_to(word bytes, char c)
{
    const word x = bytes ^ (ones * static_cast<unsigned char>(c));
    return ~(((x & low_sevens) + low_sevens) | x | low_sevens);
}

// The place in memory, within its word, of the first byte that marked (not
// zero) marks, and of the last.
std::size_t first_marked(word marked)
{
    return static_cast<std::size_t>(little_endian ? std::countr_zero(marked) : std::countl_zero(marked)) / 8;
}

std::size_t last_marked(word marked)
{
    return word_size - 1 -
           static_cast<std::size_t>(little_endian ? std::countl_zero(marked) : std::countr_zero(marked)) / 8;
}

// The number of bytes that marked marks, summed into its top byte by the
// multiplication, with no popcount instruction to rely on.
std::size_t count_marked(word marked)
{
    return static_cast<std::size_t>(((marked >> 7) * ones) >> (8 * (word_size - 1)));
}

// Counts a line at a time: for chunks shorter than a word, which a word may
// hold lines longer than.
long long count_line_chunks_by_line(const char* begin, const char* end, std::size_t cut)
{
    long long chunks = 0;
    for (const char* line = begin; line < end;) {
        const char* line_feed = find_byte_plain(line, end, '\n');
        if (line_feed == nullptr)
            break;
        chunks += 1 + static_cast<long long>(static_cast<std::size_t>(line_feed - line) / cut);
        line = line_feed + 1;
    }
    return chunks;
}

} // namespace

const char* find_byte_plain(const char* begin, const char* end, char c)
{
    return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

const char* find_either_byte_plain(const char* begin, const char* end, char a, char b)
{
    const char bytes[] = {a, b};
    return find_first_of(begin, end, bytes);
}

const char* find_any_byte_plain(const char* begin, const char* end, char a, char b, char c)
{
    const char bytes[] = {a, b, c};
    return find_first_of(begin, end, bytes);
}

// A word at a time from the end: the C library's memrchr is not everywhere.
const char* find_byte_from_end_plain(const char* begin, const char* end, char c)
{
    const char* p = end;
    for (; static_cast<std::size_t>(p - begin) >= word_size; p -= word_size) {
        if (const word found = bytes_equal_to(load(p - word_size), c))
            return p - word_size + last_marked(found);
    }
    while (p != begin) {
        if (*--p == c)
            return p;
    }
    return nullptr;
}

std::size_t copy_to_any_byte_plain(char* out, const char* begin, const char* end, char a, char b, char c)
{
    const char* found = find_any_byte_plain(begin, end, a, b, c);
    const std::size_t length = static_cast<std::size_t>((found != nullptr ? found : end) - begin);
    std::memcpy(out, begin, length);
    return length;
}

// Counts the LF bytes a word at a time. Within a word every line is shorter
// than a chunk; only the line that ends at a word's first LF can be longer.
long long count_line_chunks_plain(const char* begin, const char* end, std::size_t cut)
{
    if (cut < word_size)
        return count_line_chunks_by_line(begin, end, cut);
    const std::size_t length = static_cast<std::size_t>(end - begin);
    long long chunks = 0;
    std::size_t line_start = 0; // where the line after the latest LF starts
    const auto count_lines_in = [&](word bytes, std::size_t at) {
        const word found = bytes_equal_to(bytes, '\n');
        if (found == 0)
            return;
        // Most lines are shorter than a chunk, and a division costs more
        // than the rest of the step.
        const std::size_t first = at + first_marked(found);
        if (first - line_start >= cut)
            chunks += static_cast<long long>((first - line_start) / cut);
        chunks += static_cast<long long>(count_marked(found));
        line_start = at + last_marked(found) + 1;
    };
    std::size_t i = 0;
    for (; length - i >= word_size; i += word_size)
        count_lines_in(load(begin + i), i);
    if (i < length) {
        word rest = 0; // the bytes past the end zeros, none of them an LF
        std::memcpy(&rest, begin + i, length - i);
        count_lines_in(rest, i);
    }
    return chunks;
}

const char* find_byte(const char* begin, const char* end, char c)
{
    return kernels().find_any_byte(begin, end, c, c, c);
}

const char* find_either_byte(const char* begin, const char* end, char a, char b)
{
    return kernels().find_any_byte(begin, end, a, b, b);
}

const char* find_any_byte(const char* begin, const char* end, char a, char b, char c)
{
    return kernels().find_any_byte(begin, end, a, b, c);
}

const char* find_byte_from_end(const char* begin, const char* end, char c)
{
    return kernels().find_byte_from_end(begin, end, c);
}

std::size_t copy_to_any_byte(char* out, const char* begin, const char* end, char a, char b, char c)
{
    return kernels().copy_to_any_byte(out, begin, end, a, b, c);
}

long long count_line_chunks(const char* begin, const char* end, std::size_t cut)
{
    return kernels().count_line_chunks(begin, end, cut);
}
