#include "linesift/text_input.h"

#include <cstring>

#include "platform/byte_search.h"

namespace {

constexpr char end_of_text = 0x1A;

// Reads the next block from the system into block[start, end). Returns false
// at the end of the input for this call.
bool fill(text_input& input)
{
    while (!input.ended) {
        char* read_area = input.block + text_read_offset;
        const long long got = read_input_file(input.file, read_area, input.read_size);
        const bool held = input.cr_pending;
        read_area[-1] = '\r';
        input.cr_pending = false;
        input.start = held ? text_read_offset - 1 : text_read_offset;
        if (got <= 0) {
            // Nothing follows a held CR, so it stays a CR.
            input.end = text_read_offset;
            return held;
        }
        std::size_t end = text_read_offset + static_cast<std::size_t>(got);
        if (const void* stop = std::memchr(read_area, end_of_text, static_cast<std::size_t>(got))) {
            // The rest of this read is dropped. A device goes on with its
            // next read; a file or a pipe is done.
            end = static_cast<std::size_t>(static_cast<const char*>(stop) - input.block);
            input.ended = !input.file.is_device;
        } else if (input.block[end - 1] == '\r') {
            input.cr_pending = true;
            --end;
        }
        input.end = end;
        if (input.end > input.start)
            return true;
        if (!input.cr_pending)
            return false; // a 0x1A came first
        // The read was a lone CR: read on to see what follows it.
    }
    return false;
}

} // namespace

int open_text_input(const char* name, text_input* input)
{
    input->start = input->end = 0;
    input->cr_pending = input->ended = false;
    return open_input_file(name, &input->file);
}

char* read_line_chunk(char* buffer, std::size_t size, text_input& input)
{
    if (size == 0)
        return nullptr;
    const std::size_t room = size - 1;
    std::size_t length = 0;
    while (length < room) {
        if (input.start == input.end && !fill(input))
            break;
        const char* next = input.block + input.start;
        const std::size_t available = input.end - input.start;
        const std::size_t free = room - length;
        // Up to free characters, and one byte more: the LF of a CR LF pair
        // that ends just there still fits as one character.
        const std::size_t window = available < free + 1 ? available : free + 1;
        if (const void* found = std::memchr(next, '\n', window)) {
            const std::size_t line_feed = static_cast<std::size_t>(static_cast<const char*>(found) - next);
            const std::size_t kept = line_feed > 0 && next[line_feed - 1] == '\r' ? line_feed - 1 : line_feed;
            if (kept + 1 <= free) {
                std::memcpy(buffer + length, next, kept);
                buffer[length + kept] = '\n';
                length += kept + 1;
                input.start += line_feed + 1;
                break;
            }
        }
        // No line end within the room: the bytes up to it are characters as
        // they stand, since a CR before the cut is not followed by an LF.
        const std::size_t take = available < free ? available : free;
        std::memcpy(buffer + length, next, take);
        length += take;
        input.start += take;
    }
    if (length == 0)
        return nullptr;
    buffer[length] = '\0';
    return buffer;
}

std::size_t skip_to_candidate(text_input& input, const literal_finder& literal, std::size_t size)
{
    if (!literal.skippable || size < 2 || input.start == input.end)
        return no_occurrence;
    const char* begin = input.block + input.start;
    const char* end = input.block + input.end;
    // Without a CR or an LF in the literal, its occurrences in the bytes read
    // are those in the text, and a chunk before the first one cannot hold it.
    // No chunk holds a literal longer than a chunk.
    const std::size_t cut = size - 1;
    const char* hit = literal.length <= cut ? find_literal(literal, begin, end) : nullptr;
    const char* limit = hit != nullptr ? hit : end;
    const char* last_line_feed = find_last_byte(begin, '\n', static_cast<std::size_t>(limit - begin));
    const char* from = last_line_feed != nullptr ? last_line_feed + 1 : begin;
    // Between a chunk start and the limit there is no LF, hence no CR LF
    // pair: every byte is one character.
    from += static_cast<std::size_t>(limit - from) / cut * cut;
    input.start = static_cast<std::size_t>(from - input.block);
    return hit != nullptr ? static_cast<std::size_t>(hit - from) : no_occurrence;
}
