// The byte scans for x86: 16 bytes a step with SSE2, which every x86-64
// processor has (and a 32-bit build takes as given), or 64 with AVX-512
// where the processor has it.

#include "linesift/byte_scan_x86.h"
#include "linesift/byte_scan.h"

#include <cstring>
#include <immintrin.h>

#include "linesift/mask_x86.h"
#include "linesift/processor_x86.h"

// Takes 64 bytes a step while that many are left, then the rest in one masked step. The target
// attribute allows AVX-512 in this function alone, so the caller must know that the processor has
// it.
__attribute__((target("avx512f,avx512bw"))) const char* find_any_byte_avx512(const char* begin, const char* end,
                                                                            char a, char b, char c)
{
    const __m512i as = _mm512_set1_epi8(a);
    const __m512i bs = _mm512_set1_epi8(b);
    const __m512i cs = _mm512_set1_epi8(c);
    const std::size_t size = static_cast<std::size_t>(end - begin);
    std::size_t i = 0;
    for (; size - i >= 64; i += 64) {
        const __m512i here = _mm512_loadu_si512(begin + i);
        const __mmask64 found = _kor_mask64(
            _kor_mask64(_mm512_cmpeq_epi8_mask(here, as), _mm512_cmpeq_epi8_mask(here, bs)),
            _mm512_cmpeq_epi8_mask(here, cs));
        // Bit n of the mask stands for byte n of the block, so the lowest set bit is the earliest
        // match.
        if (any_set(found))
            return begin + i + lowest_set(found);
    }
    // An empty range or an exact multiple of 64 ends here, which leaves 1 to 63 bytes for the
    // masked step.
    if (i == size)
        return nullptr;
    // The rest, with a masked load, which reads nothing past the end.
    const __mmask64 in = first_bytes(size - i);
    const __m512i here = _mm512_maskz_loadu_epi8(in, begin + i);
    // The load puts zeros in the places past the end. Comparing under the same mask keeps them
    // from matching when a, b or c is NUL.
    const __mmask64 found =
        _kor_mask64(_kor_mask64(_mm512_mask_cmpeq_epi8_mask(in, here, as), _mm512_mask_cmpeq_epi8_mask(in, here, bs)),
                    _mm512_mask_cmpeq_epi8_mask(in, here, cs));
    return any_set(found) ? begin + i + lowest_set(found) : nullptr;
}

const char* find_any_byte_sse2(const char* begin, const char* end, char a, char b, char c)
{
    const __m128i as = _mm_set1_epi8(a);
    const __m128i bs = _mm_set1_epi8(b);
    const __m128i cs = _mm_set1_epi8(c);
    const char* p = begin;
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, as), _mm_cmpeq_epi8(here, bs)), _mm_cmpeq_epi8(here, cs));
        // One bit a byte, in address order: a mask of 0x0024 means bytes 2 and 5, and its two
        // trailing zeros give offset 2. The test for zero comes first because __builtin_ctz is
        // undefined for it.
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found)))
            return p + __builtin_ctz(mask);
    }
    // Fewer than 16 bytes are left. They go one at a time, as another whole load would read past
    // the end.
    for (; p < end; ++p) {
        if (*p == a || *p == b || *p == c)
            return p;
    }
    return nullptr;
}

// Searches and stores each block before going to the next, the last and shorter one by the same
// masked steps. out needs room for up to end - begin bytes; nothing is written to it from the
// returned count on.
__attribute__((target("avx512f,avx512bw"))) std::size_t copy_to_any_byte_avx512(char* out, const char* begin,
                                                                               const char* end, char a, char b,
                                                                               char c)
{
    const __m512i as = _mm512_set1_epi8(a);
    const __m512i bs = _mm512_set1_epi8(b);
    const __m512i cs = _mm512_set1_epi8(c);
    const std::size_t size = static_cast<std::size_t>(end - begin);
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t left = size - i;
        // left may be far above 64, so this relies on first_bytes() giving a full mask then.
        const __mmask64 in = first_bytes(left);
        const __m512i here = _mm512_maskz_loadu_epi8(in, begin + i);
        const __mmask64 found = _kor_mask64(
            _kor_mask64(_mm512_mask_cmpeq_epi8_mask(in, here, as), _mm512_mask_cmpeq_epi8_mask(in, here, bs)),
            _mm512_mask_cmpeq_epi8_mask(in, here, cs));
        if (any_set(found)) {
            // The bytes before the first found.
            const std::size_t before = lowest_set(found);
            // A match in the block's first byte makes before 0: the mask is empty, nothing is
            // stored and i is returned.
            _mm512_mask_storeu_epi8(out + i, first_bytes(before), here);
            return i + before;
        }
        _mm512_mask_storeu_epi8(out + i, in, here);
    }
    return size;
}

std::size_t copy_to_any_byte_sse2(char* out, const char* begin, const char* end, char a, char b, char c)
{
    const __m128i as = _mm_set1_epi8(a);
    const __m128i bs = _mm_set1_epi8(b);
    const __m128i cs = _mm_set1_epi8(c);
    std::size_t i = 0;
    const std::size_t size = static_cast<std::size_t>(end - begin);
    for (; size - i >= 16; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, as), _mm_cmpeq_epi8(here, bs)), _mm_cmpeq_epi8(here, cs));
        // Tested before the store below, which writes all 16 bytes and would put the matched byte
        // and those after it in out.
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found))) {
            const std::size_t before = static_cast<std::size_t>(__builtin_ctz(mask));
            std::memcpy(out + i, begin + i, before);
            return i + before;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), here);
    }
    // Each byte is compared before it is copied, so that the matched one stays out.
    for (; i < size; ++i) {
        if (begin[i] == a || begin[i] == b || begin[i] == c)
            return i;
        out[i] = begin[i];
    }
    return size;
}

// Counts the LF bytes 64 at a time. Within 64 bytes every line is shorter
// than a chunk; only the line that ends at a block's first LF can be longer.
__attribute__((target("avx512f,avx512bw,popcnt"))) long long count_line_chunks_avx512(const char* text,
                                                                               std::size_t length,
                                                                               std::size_t cut)
{
    const __m512i line_feeds = _mm512_set1_epi8('\n');
    long long chunks = 0;
    std::size_t line_start = 0; // where the line after the latest LF starts
    // Only a found LF adds to the count, so characters after the last one would add nothing: text
    // has to end in an LF.
    for (std::size_t i = 0; i < length; i += 64) {
        const std::size_t left = length - i;
        const __mmask64 in = first_bytes(left);
        const __mmask64 found = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, text + i), line_feeds);
        if (!any_set(found))
            continue;
        const std::size_t first = i + lowest_set(found);
        // One chunk for each LF, and the division adds the further chunks of the line that ends at
        // the first. With cut 100 and LFs at 250 and 253, the block at 192 adds 250 / 100 + 2 = 4:
        // three for the first line, one for the second.
        chunks += static_cast<long long>((first - line_start) / cut) + count_set(found);
        // Blocks without an LF leave this as it is, so a line that runs over several blocks is
        // measured from its true start.
        line_start = i + highest_set(found) + 1;
    }
    return chunks;
}

// Walks back from end, with p as the end of the part not yet searched.
const char* find_byte_from_end_sse2(const char* begin, const char* end, char c)
{
    const __m128i wanted = _mm_set1_epi8(c);
    const char* p = end;
    for (; p - begin >= 16; p -= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
        // The highest set bit is the last match. For 0x0024, __builtin_clz counts 26 zeros in 32
        // bits, and 31 - 26 is byte 5.
        if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
            return p - 16 + (31 - __builtin_clz(found));
    }
    // Under 16 bytes are left at the front; p as the end keeps the search to those.
    return find_byte_from_end_plain(begin, p, c);
}

// Blocks are taken from the end, so the short one, if any, is at the front and comes last. An
// empty range skips the loop.
__attribute__((target("avx512f,avx512bw"))) const char* find_byte_from_end_avx512(const char* begin,
                                                                                 const char* end, char c)
{
    const __m512i wanted = _mm512_set1_epi8(c);
    for (std::size_t left = static_cast<std::size_t>(end - begin); left > 0;) {
        const std::size_t step = left >= 64 ? 64 : left;
        const __mmask64 in = first_bytes(step);
        // For 70 bytes the blocks are [6, 70) and then [0, 6).
        const char* from = begin + (left - step);
        const __mmask64 found = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, from), wanted);
        if (any_set(found))
            return from + highest_set(found);
        left -= step;
    }
    return nullptr;
}

namespace {

// AVX-512 counts chunks of 64 characters or more.
long long count_line_chunks_wide(const char* text, std::size_t length, std::size_t cut)
{
    // With a smaller cut, a line lying wholly inside a block could be several chunks, yet the wide
    // count would add one for it: 30 characters at cut 10 are 4 chunks.
    return cut >= 64 ? count_line_chunks_avx512(text, length, cut) : count_line_chunks_plain(text, length, cut);
}

// The scans, chosen for this processor at the first call of any: set
// before any constructor runs, so that the choice waits for none.
using any_byte_scan = const char* (*)(const char*, const char*, char, char, char);
using line_chunk_count = long long (*)(const char*, std::size_t, std::size_t);
using any_byte_copy = std::size_t (*)(char*, const char*, const char*, char, char, char);
using byte_from_end = const char* (*)(const char*, const char*, char);
// Declared here because the pointers below start out at these four, whose bodies in turn use the
// pointers.
const char* choose_any_byte(const char* begin, const char* end, char a, char b, char c);
long long choose_line_chunks(const char* text, std::size_t length, std::size_t cut);
std::size_t choose_copy(char* out, const char* begin, const char* end, char a, char b, char c);
const char* choose_from_end(const char* begin, const char* end, char c);
any_byte_scan any_byte = choose_any_byte;
line_chunk_count line_chunks = choose_line_chunks;
any_byte_copy copy_to_any = choose_copy;
byte_from_end from_end = choose_from_end;

// Sets all four pointers at once, so the first call through one of them settles the others too.
void choose_scans()
{
    const bool avx512 = this_x86_processor().avx512;
    any_byte = avx512 ? find_any_byte_avx512 : find_any_byte_sse2;
    // Without AVX-512 lines are counted the plain way. With it the pointer goes to the wrapper,
    // since the choice of processor is made once but cut comes anew with each call.
    line_chunks = avx512 ? count_line_chunks_wide : count_line_chunks_plain;
    copy_to_any = avx512 ? copy_to_any_byte_avx512 : copy_to_any_byte_sse2;
    from_end = avx512 ? find_byte_from_end_avx512 : find_byte_from_end_sse2;
}

// Takes the first call in place of a scan, makes the choice and then answers that call, so the
// caller sees no difference. The three functions after it do the same for their pointers.
const char* choose_any_byte(const char* begin, const char* end, char a, char b, char c)
{
    choose_scans();
    // The pointer has been changed by now, so this reaches the chosen scan and not this function
    // again.
    return any_byte(begin, end, a, b, c);
}

long long choose_line_chunks(const char* text, std::size_t length, std::size_t cut)
{
    choose_scans();
    return line_chunks(text, length, cut);
}

std::size_t choose_copy(char* out, const char* begin, const char* end, char a, char b, char c)
{
    choose_scans();
    return copy_to_any(out, begin, end, a, b, c);
}

const char* choose_from_end(const char* begin, const char* end, char c)
{
    choose_scans();
    return from_end(begin, end, c);
}

} // namespace

const char* find_byte(const char* begin, const char* end, char c)
{
    // Asking for the same byte three times gives the one-byte search without a pointer and a scan
    // of its own.
    return any_byte(begin, end, c, c, c);
}

const char* find_either_byte(const char* begin, const char* end, char a, char b)
{
    return any_byte(begin, end, a, b, b);
}

const char* find_any_byte(const char* begin, const char* end, char a, char b, char c)
{
    return any_byte(begin, end, a, b, c);
}

const char* find_byte_from_end(const char* begin, const char* end, char c)
{
    return from_end(begin, end, c);
}

std::size_t copy_to_any_byte(char* out, const char* begin, const char* end, char a, char b, char c)
{
    return copy_to_any(out, begin, end, a, b, c);
}

long long count_line_chunks(const char* text, std::size_t length, std::size_t cut)
{
    return line_chunks(text, length, cut);
}
