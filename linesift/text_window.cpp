// The reader's window: a regular file read in place, a window at a time,
// and the checks that tell which of the bytes it shows are the file's own.
//
// data is the window while one is mapped: window.length bytes of the file
// from window.offset. The file is read through windows (window.in_use)
// until none can be mapped or a hole begins, or until the one in use turns
// out to hold the file's own bytes only up to a place before its end (end
// is then at most there), or to end before a page it could not check: from
// that place on the file is read with reads, which say whether it ends
// there. A window is mapped only if it ends before window.hole_at, the
// first hole from its offset on as the system last told: some file systems
// fill a hole's pages with memory as a view of them is read.

#include "linesift/text_window.h"

#include <atomic>

namespace {

// The place in the window of an offset in the file, held to the window.
std::size_t place_in_window(const text_input& input, long long offset)
{
    const text_reader_state& reader = input.state;
    const long long place = offset - reader.window.offset;
    if (place <= 0)
        return 0;
    return static_cast<unsigned long long>(place) < reader.window.length ? static_cast<std::size_t>(place)
                                                                         : reader.window.length;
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
    text_reader_state& reader = input.state;
    const bool cr = keep > reader.start && reader.data[keep - 1] == '\r';
    // A CR held back was the window's last byte, past there. One before
    // keep begins the next window, or waits for the byte after it.
    reader.end = keep - (cr ? 1 : 0);
    reader.cr_pending = false;
    if (!reader.window.in_use || reader.end < input.window_size / 2) {
        reader.window.in_use = false;
        reader.cr_pending = cr;
    }
    reader.ended = false;
    input.read_error = 0;
    return true;
}

} // namespace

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
    text_reader_state& reader = input.state;
    if (reader.window.length == 0)
        return false;
    window_fault fault = take_window_fault();
    if (!fault.faulted) {
        if (taken == reader.start || reader.data[taken - 1] != '\0')
            return false;
        // Windows start at a page.
        const std::size_t page = input_page_size();
        std::size_t next_page = (taken - 1) / page * page + page;
        std::size_t keep = taken;
        if (next_page >= reader.end) {
            next_page -= page;
            keep = next_page > reader.start ? next_page : reader.start;
        }
        if (keep > reader.start && reader.data[keep - 1] == '\0') {
            // Read after the NUL, also by the processor.
            std::atomic_thread_fence(std::memory_order_acquire);
            static_cast<void>(static_cast<const volatile char*>(reader.data)[next_page]);
            fault = take_window_fault();
        }
        if (!fault.faulted)
            return keep != taken && end_before_page(input, keep);
    }
    std::size_t end = place_in_window(input, fault.own_end);
    if (end < reader.start)
        end = reader.start;
    if (end <= reader.end) {
        // A CR held back was the window's last byte, past there. One where
        // a file cut short ends waits for what follows it, as at the end of
        // a window; before a failed page nothing follows it.
        reader.end = end;
        reader.cr_pending = fault.error == 0 && end > reader.start && reader.data[end - 1] == '\r';
        if (reader.cr_pending)
            --reader.end;
    }
    reader.window.in_use = false;
    if (fault.error != 0 && !reader.ended) {
        input.read_error = fault.error;
        reader.ended = true;
    }
    return true;
}

bool next_window(text_input& input)
{
    text_reader_state& reader = input.state;
    for (;;) {
        // A CR held back was the file's last byte: reading takes it on.
        const long long offset =
            reader.window.offset + static_cast<long long>(reader.end) + (reader.cr_pending ? 1 : 0);
        drop_window(input);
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
        bool map = reader.window.in_use && size > offset && !reader.cr_pending;
        if (map && reader.window.hole_at < window_end) {
            reader.window.hole_at = input_hole_from(input.file, offset);
            map = reader.window.hole_at < 0 || reader.window.hole_at >= window_end;
        }
        if (map && input.hook != nullptr)
            input.hook(text_moment::mapping);
        const char* window = map ? map_input_window(input.file, aligned, length) : nullptr;
        if (window == nullptr) {
            // A CR held back that the file no longer holds, as it was cut
            // short meanwhile, is not delivered.
            if (reader.cr_pending && size < offset)
                reader.cr_pending = false;
            reader.window.in_use = false;
            reader.start = reader.end = 0;
            reader.ended = !seek_input_file(input.file, offset);
            return false;
        }
        reader.data = window;
        reader.window.offset = aligned;
        reader.window.length = length;
        reader.start = static_cast<std::size_t>(offset - aligned);
        reader.end = length;
        // A CR that ends the window is taken on by the next one, which
        // starts at it, or at the file's end by reading.
        if (window[reader.end - 1] == '\r') {
            reader.cr_pending = rest <= static_cast<long long>(input.window_size);
            --reader.end;
        }
        window_ends_early(input, reader.start);
        if (reader.end > reader.start)
            return true;
    }
}

void drop_window(text_input& input)
{
    text_reader_state& reader = input.state;
    if (reader.window.length != 0)
        unmap_input_window(reader.data, reader.window.length);
    reader.window.length = 0;
    reader.data = input.block;
}
