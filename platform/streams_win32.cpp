#include "platform/detail/system_streams.h"
#include "platform/detail/streams_win32.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <windows.h>

#include "platform/detail/windows_error.h"

namespace {

HANDLE handles[2]; // standard_stream::output, standard_stream::error

HANDLE& handle_of(standard_stream stream) { return handles[stream == standard_stream::output ? 0 : 1]; }

// Writes all of data, going on after short writes. Returns 0, or the error
// number of the write that failed.
int write_all(HANDLE handle, const char* data, std::size_t length)
{
    while (length > 0) {
        const DWORD wanted = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, data, wanted, &written, nullptr))
            return error_number_from_windows(GetLastError());
        if (written == 0)
            return EIO;
        data += written;
        length -= written;
    }
    return 0;
}

// Writes data as text, each LF as CR LF.
int write_text(HANDLE handle, const char* data, std::size_t length)
{
    char block[16 * 1024];
    while (length > 0) {
        std::size_t produced = 0;
        const std::size_t used = to_crlf(data, length, block, sizeof block, &produced);
        if (const int error = write_all(handle, block, produced))
            return error;
        data += used;
        length -= used;
    }
    return 0;
}

// The first LF in data[0, length), or nullptr: eight bytes a step, as the
// runtime's memchr takes one at a time under some runtimes (Wine's).
const char* find_line_feed(const char* data, std::size_t length)
{
    constexpr std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t line_feeds = 0x0A0A0A0A0A0A0A0AULL;
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        const std::uint64_t x = word ^ line_feeds;
        // The high bit of each byte that is an LF, and no other.
        const std::uint64_t found = ~(((x & low_seven) + low_seven) | x | low_seven);
        if (found != 0)
            return data + i + static_cast<std::size_t>(__builtin_ctzll(found) / 8); // Windows is little-endian
    }
    for (; i < length; ++i) {
        if (data[i] == '\n')
            return data + i;
    }
    return nullptr;
}

} // namespace

std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced)
{
    std::size_t used = 0;
    std::size_t written = 0;
    while (used < length && written + 2 <= out_size) {
        // Room for the bytes up to an LF and for the CR LF that replaces it.
        const std::size_t room = out_size - written - 1;
        const std::size_t span = length - used < room ? length - used : room;
        const char* line_feed = find_line_feed(data + used, span);
        const std::size_t take = line_feed != nullptr ? static_cast<std::size_t>(line_feed - (data + used)) : span;
        std::memcpy(out + written, data + used, take);
        written += take;
        used += take;
        if (line_feed != nullptr) {
            out[written++] = '\r';
            out[written++] = '\n';
            ++used;
        }
    }
    *produced = written;
    return used;
}

bool set_up_stream(standard_stream stream)
{
    HANDLE& handle = handle_of(stream);
    handle = GetStdHandle(stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // Not the runtime's _isatty, which also takes the NUL device for a
    // console.
    return GetConsoleMode(handle, &mode) != 0;
}

int write_stream(standard_stream stream, const char* data, std::size_t length)
{
    return write_text(handle_of(stream), data, length);
}

void ignore_broken_pipes()
{
}
