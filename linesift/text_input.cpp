#include "linesift/text_input.h"

#include <atomic>

#include "linesift/byte_scan.h"

namespace {

// The place in the window of an offset in the file, held to the window.
std::size_t place_in_window(const text_input& input, long long offset)
{
    const long long place = offset - input.window_offset;
    if (place <= 0)
        return 0;
    return static_cast<unsigned long long>(place) < input.window_length ? static_cast<std::size_t>(place)
                                                                         : input.window_length;
}

// Ends the window at keep, before the page that holds a NUL that a step
// would take last, where the page after that one shows the file no more
// (see below), or at the step's start, if later. The file is read on from
// there: by the next window, which starts past this one and holds that page
// before its last; or by reads, once this one has faulted or where the next
// would start where this one does. Whatever ended the input within the
// window (a 0x1A, a page that failed) lies past keep, and is met again.
bool end_before_page(text_input& input, std::size_t keep)
{
    const bool cr = keep > input.start && input.data[keep - 1] == '\r';
    // A CR held back was the window's last byte, past there. One before
    // keep begins the next window, or waits for the byte after it.
    input.end = keep - (cr ? 1 : 0);
    input.cr_pending = false;
    if (!input.mapping || input.end < input.window_size / 2) {
        input.mapping = false;
        input.cr_pending = cr;
    }
    input.ended = false;
    input.read_error = 0;
    return true;
}

// After a step that looked at the window's bytes from data[start] on, and
// takes data[start, taken): whether the file's own bytes in the window end
// before its end. If so, the window ends there (never before start: what
// was delivered stands), and is the last unless end_before_page() says
// otherwise. At a page that could not be read the input ends there, with
// read_error. Where the file was cut short it is read on from there, as
// from the end of any window: what it has grown by since, if anything, is
// read.
//
// A page that faulted has told where at the fault. The window lay within
// the file when it was mapped. Where the file is cut short since, the rest
// of the page where it now ends reads as zeros without a fault, and every
// page after that one faults. The bytes past the end are the window's last,
// so a step that takes any of them takes its last byte past the end too: a
// NUL in the page where the file ends (in a later page, the copy would have
// faulted). So once a step would take a NUL last, the first byte of the
// next page is read: that faults if the file now ends before that page,
// and the fault tells where it ends; if it does not fault, the file reaches
// past the NUL then. No size is asked. The next page must still show the
// file: it lies before end, which is at most where a fault put zeros in the
// place of the pages from it on. Where it does not (the NUL's page is the
// last), nothing of the NUL's page is taken, the bytes before it are
// checked the same way by the first byte of that page, and
// end_before_page() reads on.
bool window_ends_early(text_input& input, std::size_t taken)
{
    if (input.window_length == 0)
        return false;
    int error = 0;
    long long own_end = take_input_window_fault(&error);
    if (own_end < 0) {
        if (taken == input.start || input.data[taken - 1] != '\0')
            return false;
        // Windows start at a page.
        const std::size_t page = input_page_size();
        std::size_t next_page = (taken - 1) / page * page + page;
        std::size_t keep = taken;
        if (next_page >= input.end) {
            next_page -= page;
            keep = next_page > input.start ? next_page : input.start;
        }
        if (keep > input.start && input.data[keep - 1] == '\0') {
            // Read after the NUL, also by the processor.
            std::atomic_thread_fence(std::memory_order_acquire);
            static_cast<void>(static_cast<const volatile char*>(input.data)[next_page]);
            own_end = take_input_window_fault(&error);
        }
        if (own_end < 0)
            return keep != taken && end_before_page(input, keep);
    }
    std::size_t end = place_in_window(input, own_end);
    if (end < input.start)
        end = input.start;
    if (end <= input.end) {
        // A CR held back was the window's last byte, past there. One where
        // a file cut short ends waits for what follows it, as at the end of
        // a window; before a failed page nothing follows it.
        input.end = end;
        input.cr_pending = error == 0 && end > input.start && input.data[end - 1] == '\r';
        if (input.cr_pending)
            --input.end;
    }
    input.mapping = false;
    if (error != 0 && !input.ended) {
        input.read_error = error;
        input.ended = true;
    }
    return true;
}

// Maps the window that holds the first byte not delivered. Returns false
// when the file is to be read into the block from there on: at its end as
// it stands, where it cannot be mapped, or after a window that held the
// file's own bytes only up to a place before its end.
bool next_window(text_input& input)
{
    for (;;) {
        // A CR held back was the file's last byte: reading takes it on.
        const long long offset = input.window_offset + static_cast<long long>(input.end) + (input.cr_pending ? 1 : 0);
        if (input.window_length != 0)
            unmap_input_window(input.data, input.window_length);
        input.data = input.block;
        input.window_length = 0;
        const long long size = input_file_size(input.file);
        const long long step = static_cast<long long>(input.window_size / 2);
        const long long aligned = offset / step * step;
        const long long rest = size - aligned;
        const std::size_t length =
            rest < static_cast<long long>(input.window_size) ? static_cast<std::size_t>(rest) : input.window_size;
        // A hole is read, and the rest of the file with it: only a window
        // that ends before the first hole from its offset on is mapped. The
        // hole known is asked again where the window reaches it, as that
        // may have been the file's end.
        const long long window_end = aligned + static_cast<long long>(length);
        bool map = input.mapping && size > offset && !input.cr_pending;
        if (map && input.hole_at < window_end) {
            input.hole_at = input_hole_from(input.file, offset);
            map = input.hole_at < 0 || input.hole_at >= window_end;
        }
        const char* window = map ? map_input_window(input.file, aligned, length) : nullptr;
        if (window == nullptr) {
            // A CR held back that the file no longer holds, as it was cut
            // short meanwhile, is not delivered.
            if (input.cr_pending && size < offset)
                input.cr_pending = false;
            input.mapping = false;
            input.start = input.end = 0;
            input.ended = !seek_input_file(input.file, offset);
            return false;
        }
        input.data = window;
        input.window_offset = aligned;
        input.window_length = length;
        input.start = static_cast<std::size_t>(offset - aligned);
        input.end = length;
        // A CR that ends the window is taken on by the next one, which
        // starts at it, or at the file's end by reading.
        if (window[input.end - 1] == '\r') {
            input.cr_pending = rest <= static_cast<long long>(input.window_size);
            --input.end;
        }
        window_ends_early(input, input.start);
        if (input.end > input.start)
            return true;
    }
}

// Reads the next bytes of the input into data[start, end). Returns false at
// the end of the input for this call.
bool fill(text_input& input)
{
    if (input.ended)
        return false;
    // A window in use is followed by the next, or by reads from its end.
    if ((input.window_length != 0 || (input.mapping && input.window_size != 0)) && next_window(input))
        return true;
    while (!input.ended) {
        char* read_area = input.block + text_read_offset;
        int error = 0;
        const long long got = read_input_file(input.file, read_area, input.read_size, &error);
        const bool held = input.cr_pending;
        read_area[-1] = '\r';
        input.cr_pending = false;
        input.start = held ? text_read_offset - 1 : text_read_offset;
        if (got <= 0) {
            if (got < 0) {
                input.read_error = error;
                input.ended = true;
            }
            // Nothing follows a held CR, so it stays a CR.
            input.end = text_read_offset;
            return held;
        }
        std::size_t end = text_read_offset + static_cast<std::size_t>(got);
        if (input.block[end - 1] == '\r') {
            input.cr_pending = true;
            --end;
        }
        input.end = end;
        if (input.end > input.start)
            return true;
        // The read was a lone CR: read on to see what follows it.
    }
    return false;
}

} // namespace

int open_text_input(const char* name, text_input* input)
{
    if (input->window_length != 0)
        unmap_input_window(input->data, input->window_length);
    input->data = input->block;
    input->window_offset = 0;
    input->window_length = 0;
    input->hole_at = -1;
    input->start = input->end = 0;
    input->cr_pending = input->ended = false;
    input->read_error = 0;
    const int error = open_input_file(name, &input->file);
    input->mapping = error == 0 && input->file.is_regular;
    return error;
}

void end_text(text_input& input, std::size_t at)
{
    // A CR held back came after it.
    input.end = input.start + at;
    input.cr_pending = false;
    input.ended = !input.file.is_device;
    input.read_error = 0;
}

std::size_t copy_text(text_input& input, char* out, std::size_t room,
                      std::size_t (*copy)(char* out, const char* begin, const char* end))
{
    const std::size_t length = pending_length(input) < room ? pending_length(input) : room;
    if (length == 0)
        return 0;
    const std::size_t copied = copy(out, pending_text(input), pending_text(input) + length);
    // Checked after the copy, so that none of what a fault put in place of
    // the file's bytes is counted.
    window_ends_early(input, input.start);
    return copied < pending_length(input) ? copied : pending_length(input);
}

void consume_copied_text(text_input& input, std::size_t count)
{
    input.start += count;
}

std::size_t take_text(text_input& input, std::size_t count)
{
    window_ends_early(input, input.start + count);
    if (count > pending_length(input))
        count = pending_length(input);
    input.start += count;
    return count;
}

bool skip_text(text_input& input, std::size_t count)
{
    // What was looked at past where the file's own bytes end was not the
    // file's, however little of it.
    if (window_ends_early(input, input.start + count))
        return false;
    input.start += count;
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
        const char* next = pending_text(input);
        const std::size_t free = room - length;
        // Up to free characters, and one byte more: the LF of a CR LF pair
        // that ends just there still fits as one character. The bytes are
        // copied in the pass that looks for the line's end (or a 0x1A, which
        // ends the text there), and then taken: a page that faults in the
        // copy is known at once, and every byte taken below was copied.
        const std::size_t window = pending_length(input) < free + 1 ? pending_length(input) : free + 1;
        const std::size_t before =
            copy_to_any_byte(buffer + length, next, next + window, '\n', text_end_byte, text_end_byte);
        const bool line_feed_found = before < window && next[before] == '\n';
        if (before < window && !line_feed_found)
            end_text(input, before);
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
