#include "linesift/text_input.h"

#include "linesift/byte_scan.h"
#include "linesift/text_window.h"

// Between calls, in the reader's state:
// - data[start, end) holds the bytes read and not yet delivered, as read,
//   with their CR LF pairs and 0x1A bytes still in them: the pairs are
//   turned into LF as chunks are copied out, and a 0x1A is found in the
//   same pass that copies or passes over the bytes before it, and ends the
//   text there (in a window it is one pass over the file's bytes);
// - start is where a chunk begins: a line starts there, or a chunk of 1023
//   characters of the same line ended there;
// - cr_pending says that the last byte of the latest read (or the file's
//   last byte, at the end of a window) was a CR, kept out of the block
//   because the next byte decides whether it stays; the next read puts it
//   in front of its bytes, at block[text_read_offset - 1]; a window that
//   the file goes on past ends before such a CR, and the next starts at it;
// - ended says that a 0x1A was read from a file or a pipe, or that reading
//   failed (read_error), or that a file read through windows could not be
//   positioned to be read on: what is in the block is delivered, and then
//   nothing more. A 0x1A before a failed page ends the text first, and
//   clears read_error;
// - data is the block, or the window (text_window.cpp).
// A plain end of file is not remembered: the next call asks the system
// again.

using text_input_detail::pending_length;

namespace {

// Consumes as many of the first count pending bytes, which the caller has
// looked at, as are the file's own and known to be (the rest are read
// again). Returns how many it consumed.
std::size_t take_text(text_input& input, std::size_t count)
{
    window_ends_early(input, input.state.start + count);
    if (count > pending_length(input))
        count = pending_length(input);
    input.state.start += count;
    return count;
}

// Reads the next bytes of the input into data[start, end). Returns false at
// the end of the input for this call.
bool fill(text_input& input)
{
    text_reader_state& reader = input.state;
    if (reader.ended)
        return false;
    // A window in use is followed by the next, or by reads from its end.
    if (reads_in_place(input) && next_window(input))
        return true;
    while (!reader.ended) {
        char* read_area = input.block + text_read_offset;
        int error = 0;
        const long long got = read_input_file(input.file, read_area, input.read_size, &error);
        const bool held = reader.cr_pending;
        read_area[-1] = '\r';
        reader.cr_pending = false;
        reader.start = held ? text_read_offset - 1 : text_read_offset;
        if (got <= 0) {
            if (got < 0) {
                input.read_error = error;
                reader.ended = true;
            }
            // Nothing follows a held CR, so it stays a CR.
            reader.end = text_read_offset;
            return held;
        }
        std::size_t end = text_read_offset + static_cast<std::size_t>(got);
        if (input.block[end - 1] == '\r') {
            reader.cr_pending = true;
            --end;
        }
        reader.end = end;
        if (reader.end > reader.start)
            return true;
        // The read was a lone CR: read on to see what follows it.
    }
    return false;
}

} // namespace

// Ends the text at data[start + at] (a 0x1A there): for good in a file or a
// pipe, and in a device only for the rest of the bytes of the read that
// held it.
void text_input_detail::end_text(text_input& input, std::size_t at)
{
    text_reader_state& reader = input.state;
    // A CR held back came after it.
    reader.end = reader.start + at;
    reader.cr_pending = false;
    reader.ended = !input.file.is_device;
    input.read_error = 0;
}

int open_text_input(const char* name, text_input* input)
{
    drop_window(*input);
    input->state = text_reader_state{};
    input->state.data = input->block;
    input->read_error = 0;
    const int error = open_input_file(name, &input->file);
    input->state.window.in_use = error == 0 && input->file.is_regular;
    return error;
}

std::size_t copy_text(text_input& input, char* out, std::size_t room,
                      std::size_t (*copy)(char* out, const char* begin, const char* end))
{
    const std::size_t length = pending_length(input) < room ? pending_length(input) : room;
    if (length == 0)
        return 0;
    const char* begin = input.state.data + input.state.start;
    const std::size_t copied = copy(out, begin, begin + length);
    // Checked after the copy, so that none of what a fault put in place of
    // the file's bytes is counted.
    window_ends_early(input, input.state.start);
    return copied < pending_length(input) ? copied : pending_length(input);
}

bool consume_text(text_input& input, std::size_t count)
{
    // What was looked at past where the file's own bytes end was not the
    // file's, however little of it.
    if (window_ends_early(input, input.state.start + count))
        return false;
    input.state.start += count;
    return true;
}

char* read_line_chunk(char* buffer, std::size_t size, text_input& input)
{
    if (size == 0)
        return nullptr;
    const std::size_t room = size - 1;
    std::size_t length = 0;
    while (length < room) {
        if (pending_length(input) == 0 && !fill(input))
            break;
        const char* next = input.state.data + input.state.start;
        const std::size_t free = room - length;
        // Up to free characters, and one byte more: the LF of a CR LF pair
        // that ends just there still fits as one character. The bytes are
        // copied in the pass that looks for the line's end (or a 0x1A, which
        // ends the text there), and then taken: a page that faults in the
        // copy is known at once, and every byte taken below was copied.
        const std::size_t span = pending_length(input) < free + 1 ? pending_length(input) : free + 1;
        const std::size_t before =
            copy_to_any_byte(buffer + length, next, next + span, '\n', text_end_byte, text_end_byte);
        const bool line_feed_found = before < span && next[before] == '\n';
        if (before < span && !line_feed_found)
            text_input_detail::end_text(input, before);
        if (line_feed_found) {
            const std::size_t line_feed = before;
            const std::size_t kept = line_feed > 0 && next[line_feed - 1] == '\r' ? line_feed - 1 : line_feed;
            if (kept + 1 <= free) {
                const std::size_t taken = take_text(input, line_feed + 1);
                if (taken == line_feed + 1) {
                    buffer[length + kept] = '\n';
                    length += kept + 1;
                    break;
                }
                // The file's own bytes end before the LF: those go as they
                // stand, and the next are read from where they end.
                length += taken;
                continue;
            }
        }
        // No line end within the room: the bytes up to it are characters as
        // they stand, since a CR before the cut is not followed by an LF.
        length += take_text(input, pending_length(input) < free ? pending_length(input) : free);
    }
    if (length == 0)
        return nullptr;
    buffer[length] = '\0';
    return buffer;
}
