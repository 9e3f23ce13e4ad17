#include "platform/detail/system_streams.h"
#include "platform/detail/streams_win32.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <tmmintrin.h>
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

// A 16-byte block of to_crlf() that holds no LF, or LFs only: written out
// whole at out + *at, and *in and *at moved on. Returns false for any other.
__attribute__((target("sse2"))) inline bool crlf_at_once(__m128i bytes, unsigned line_feeds, char* out,
                                                         std::size_t* in, std::size_t* at)
{
    if (line_feeds == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + *at), bytes);
        *in += 16;
        *at += 16;
        return true;
    }
    if (line_feeds != 0xFFFF)
        return false;
    const __m128i line_ends = _mm_set1_epi16('\r' | '\n' << 8); // CR LF, CR LF, ... in memory
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + *at), line_ends);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + *at + 16), line_ends);
    *in += 16;
    *at += 32;
    return true;
}

// The 16-byte step of to_crlf(), for as long as 32 bytes are left in data
// and 48 in out: from *used and *written on, which it moves on. Every LF of
// a block is handled in the one step, so that text of short lines costs
// about what other text does.
__attribute__((target("sse2"))) void to_crlf_sse2(const char* data, std::size_t length, char* out,
                                                  std::size_t out_size, std::size_t* used, std::size_t* written)
{
    const __m128i line_feeds = _mm_set1_epi8('\n');
    std::size_t in = *used;
    std::size_t at = *written;
    while (length - in >= 32 && out_size - at >= 48) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + in));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
        if (crlf_at_once(bytes, found, out, &in, &at))
            continue;
        // Each run of bytes before an LF goes out as 16 bytes from its
        // start, of which those past the run are written over next; the
        // loads end within the 32 bytes left, the stores within the 48.
        std::size_t from = 0;
        for (unsigned rest = found; rest != 0; rest &= rest - 1) {
            const std::size_t line_feed = static_cast<std::size_t>(std::countr_zero(rest));
            const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + in + from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), run);
            at += line_feed - from;
            out[at++] = '\r';
            out[at++] = '\n';
            from = line_feed + 1;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + in + from)));
        at += 16 - from;
        in += 16;
    }
    *used = in;
    *written = at;
}

// For each pattern of LFs in eight bytes, where a shuffle takes each byte
// of out from: the eight bytes in lanes 0 to 7, a CR in lane 8; and how
// many LFs the pattern holds.
struct crlf_shuffles {
    unsigned char lanes[256][16];
    unsigned char line_feeds[256];
};

constexpr crlf_shuffles make_crlf_shuffles()
{
    crlf_shuffles shuffles{};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        unsigned out = 0;
        for (unsigned byte = 0; byte < 8; ++byte) {
            if ((pattern >> byte & 1) != 0)
                shuffles.lanes[pattern][out++] = 8;
            shuffles.lanes[pattern][out++] = static_cast<unsigned char>(byte);
        }
        for (; out < 16; ++out)
            shuffles.lanes[pattern][out] = 0x80; // a zero, written over next
        shuffles.line_feeds[pattern] = static_cast<unsigned char>(std::popcount(pattern));
    }
    return shuffles;
}

constexpr crlf_shuffles crlf_shuffle = make_crlf_shuffles();

// The 16-byte step with SSSE3, for as long as 16 bytes are left in data and
// 32 in out: each half of a block that holds an LF goes out through one
// shuffle, whatever its LFs.
__attribute__((target("ssse3"))) void to_crlf_ssse3(const char* data, std::size_t length, char* out,
                                                    std::size_t out_size, std::size_t* used, std::size_t* written)
{
    const __m128i line_feeds = _mm_set1_epi8('\n');
    const __m128i carriage_returns = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r');
    std::size_t in = *used;
    std::size_t at = *written;
    while (length - in >= 16 && out_size - at >= 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + in));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
        if (crlf_at_once(bytes, found, out, &in, &at))
            continue;
        const unsigned halves[2] = {found & 0xFF, found >> 8};
        const __m128i half_bytes[2] = {_mm_or_si128(_mm_move_epi64(bytes), carriage_returns),
                                       _mm_or_si128(_mm_srli_si128(bytes, 8), carriage_returns)};
        for (int half = 0; half < 2; ++half) {
            const __m128i lanes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(crlf_shuffle.lanes[halves[half]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(half_bytes[half], lanes));
            at += 8 + crlf_shuffle.line_feeds[halves[half]];
        }
        in += 16;
    }
    *used = in;
    *written = at;
}

// Every processor that runs today's Windows has SSE2, nearly every one
// SSSE3; a 32-bit program may still meet one without either.
enum class crlf_step { words, sse2, ssse3 };

crlf_step best_crlf_step()
{
    static int known = -1; // not yet asked
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("ssse3")                                   ? 2
                : IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1
                                                                                : 0;
    }
    return known == 2 ? crlf_step::ssse3 : known == 1 ? crlf_step::sse2 : crlf_step::words;
}

std::size_t to_crlf_with(crlf_step step, const char* data, std::size_t length, char* out, std::size_t out_size,
                         std::size_t* produced)
{
    std::size_t used = 0;
    std::size_t written = 0;
    if (step == crlf_step::ssse3)
        to_crlf_ssse3(data, length, out, out_size, &used, &written);
    if (step != crlf_step::words)
        to_crlf_sse2(data, length, out, out_size, &used, &written);
    return to_crlf_from(data, length, out, out_size, used, written, produced);
}

} // namespace

std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced)
{
    return to_crlf_with(best_crlf_step(), data, length, out, out_size, produced);
}

std::size_t to_crlf_sse2_only(const char* data, std::size_t length, char* out, std::size_t out_size,
                              std::size_t* produced)
{
    return to_crlf_with(crlf_step::sse2, data, length, out, out_size, produced);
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
