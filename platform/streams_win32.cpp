#include "platform/detail/system_streams.h"
#include "platform/detail/streams_win32.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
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

// Where write_text() translates, as large as write_output()'s buffer, so
// that data too large for that goes out in writes as large.
char text_block[128 * 1024];

// Writes data as text, each LF as CR LF: at most half a block at a time,
// which its translation fits, and up to the last LF in it where data goes
// on past it, so that no write ends within a line shorter than that.
int write_text(HANDLE handle, const char* data, std::size_t length)
{
    while (length > 0) {
        std::size_t piece = length < sizeof text_block / 2 ? length : sizeof text_block / 2;
        if (piece < length) {
            std::size_t line_end = piece; // just past the piece's last LF, or 0
            while (line_end > 0 && data[line_end - 1] != '\n')
                --line_end;
            if (line_end > 0)
                piece = line_end;
        }
        std::size_t produced = 0;
        to_crlf(data, piece, text_block, sizeof text_block, &produced);
        if (const int error = write_all(handle, text_block, produced))
            return error;
        data += piece;
        length -= piece;
    }
    return 0;
}

// A machine word: eight bytes on 64-bit Windows, four on 32-bit, where a
// 64-bit word would take two registers and a library call to count its
// trailing zeros.
using word = std::uintptr_t;
constexpr std::size_t word_size = sizeof(word);

// The high bit of each byte of bytes that is an LF, and of no other.
word line_feeds_in(word bytes)
{
    constexpr word ones = ~word{0} / 0xFF;
    constexpr word low_seven = ones * 0x7F;
    const word x = bytes ^ (ones * '\n');
    return ~(((x & low_seven) + low_seven) | x | low_seven);
}

// The 16-byte step of to_crlf(), for as long as 16 bytes are left in data
// and 18 in out: from *used and *written on, which it moves on.
__attribute__((target("sse2"))) void to_crlf_sse2(const char* data, std::size_t length, char* out,
                                                  std::size_t out_size, std::size_t* used, std::size_t* written)
{
    const __m128i line_feeds = _mm_set1_epi8('\n');
    std::size_t in = *used;
    std::size_t at = *written;
    while (length - in >= 16 && out_size - at >= 16 + 2) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + in));
        // All of them go out; those after an LF are written over next.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
        if (found == 0) {
            in += 16;
            at += 16;
            continue;
        }
        const std::size_t before = static_cast<std::size_t>(std::countr_zero(found));
        in += before + 1;
        at += before;
        out[at++] = '\r';
        out[at++] = '\n';
    }
    *used = in;
    *written = at;
}

// Every processor that runs today's Windows has SSE2; a 32-bit program may
// still meet one without.
bool has_sse2()
{
    static int known = -1; // not yet asked
    if (known < 0)
        known = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
    return known == 1;
}

} // namespace

std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced)
{
    std::size_t used = 0;
    std::size_t written = 0;
    if (has_sse2())
        to_crlf_sse2(data, length, out, out_size, &used, &written);
    return to_crlf_from(data, length, out, out_size, used, written, produced);
}

std::size_t to_crlf_from(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t used,
                         std::size_t written, std::size_t* produced)
{
    // A word a step, in one pass, with no call per line: the runtime's
    // memchr and memcpy (Wine's) cost more per call than a line of text
    // takes to copy.
    while (used < length) {
        const std::size_t room = out_size - written;
        if (length - used >= word_size && room >= word_size + 2) {
            word bytes;
            std::memcpy(&bytes, data + used, word_size);
            // All of them go out; those after an LF are written over next.
            std::memcpy(out + written, &bytes, word_size);
            const word found = line_feeds_in(bytes);
            if (found == 0) {
                used += word_size;
                written += word_size;
                continue;
            }
            const std::size_t before = static_cast<std::size_t>(std::countr_zero(found)) / 8; // little-endian
            used += before + 1;
            written += before;
            out[written++] = '\r';
            out[written++] = '\n';
            continue;
        }
        // Near the end of either, a byte at a time.
        const bool line_feed = data[used] == '\n';
        if (room < (line_feed ? 2u : 1u))
            break;
        if (line_feed)
            out[written++] = '\r';
        out[written++] = data[used++];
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

int write_stream_as_is(standard_stream stream, const char* data, std::size_t length)
{
    return write_all(handle_of(stream), data, length);
}

int close_stream(standard_stream stream)
{
    HANDLE& handle = handle_of(stream);
    const HANDLE closing = handle;
    // A write after the close fails, rather than reach whatever the handle's
    // value names next.
    handle = nullptr;
    if (closing == nullptr || closing == INVALID_HANDLE_VALUE)
        return EBADF;
    // A parent may give both streams one handle (Python's stderr=STDOUT):
    // closing it would close the other stream, which a report may still need.
    const standard_stream other = stream == standard_stream::output ? standard_stream::error : standard_stream::output;
    if (closing == handle_of(other))
        return 0;
    return CloseHandle(closing) ? 0 : error_number_from_windows(GetLastError());
}

std::size_t to_stream_text(const char* data, std::size_t length, char* out, std::size_t out_size,
                           std::size_t* produced)
{
    return to_crlf(data, length, out, out_size, produced);
}

void ignore_broken_pipes()
{
}
