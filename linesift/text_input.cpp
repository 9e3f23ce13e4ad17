#include "linesift/text_input.h"

#include <cstring>

namespace {

constexpr char end_of_text = 0x1A;

// Translates block[from, to) in place into block[from, ...). Returns the end
// of the translated bytes.
std::size_t translate(text_input& input, std::size_t from, std::size_t to)
{
    char* block = input.block;
    std::size_t out = from;
    for (std::size_t in = from; in < to; ++in) {
        const char c = block[in];
        if (c == end_of_text) {
            // A device goes on after this read; a file or a pipe is done.
            input.ended = !input.file.is_device;
            break;
        }
        if (c == '\r') {
            if (in + 1 == to) {
                input.cr_pending = true;
                break;
            }
            if (block[in + 1] == '\n')
                continue;
        }
        block[out++] = c;
    }
    return out;
}

// Makes translated bytes available in block[start, end). Returns false at
// the end of the input for this call.
bool fill(text_input& input)
{
    while (!input.ended) {
        const long long got = read_input_file(input.file, input.block + 1, input.read_size);
        // A CR held back from the previous read goes in front of these bytes.
        const std::size_t from = input.cr_pending ? 0 : 1;
        input.block[0] = '\r';
        input.cr_pending = false;
        input.start = from;
        if (got <= 0) {
            // Nothing follows a held CR, so it stays a CR.
            input.end = 1;
            return from == 0;
        }
        input.end = translate(input, from, 1 + static_cast<std::size_t>(got));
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
    std::size_t length = 0;
    while (length < size - 1) {
        if (input.start == input.end && !fill(input))
            break;
        const char* next = input.block + input.start;
        std::size_t take = input.end - input.start;
        if (take > size - 1 - length)
            take = size - 1 - length;
        if (const void* line_feed = std::memchr(next, '\n', take))
            take = static_cast<std::size_t>(static_cast<const char*>(line_feed) - next) + 1;
        std::memcpy(buffer + length, next, take);
        length += take;
        input.start += take;
        if (buffer[length - 1] == '\n')
            break;
    }
    if (length == 0)
        return nullptr;
    buffer[length] = '\0';
    return buffer;
}
