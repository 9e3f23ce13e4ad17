// The byte scans for x86: 16 bytes a step with SSE2, which every x86-64
// processor has (and a 32-bit build takes as given), or 64 with AVX-512
// where the processor has it; the chunk count takes 32 with AVX2 too.

#include "linesift/byte_scan_x86.h"
#include "linesift/byte_scan.h"

#include <bit>
#include <cstring>
#include <immintrin.h>

#include "linesift/mask_x86.h"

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

namespace {

// Adds the chunks of the lines whose LFs are the bits of found (bit k for
// the byte at + k), lines of them, and moves line_start past the last. The
// block is no longer than a chunk: only the line that ends at its first LF
// can be longer.
inline void count_block_lines(unsigned found, int lines, std::size_t at, std::size_t cut, long long* chunks,
                              std::size_t* line_start)
{
    // Most lines are shorter than a chunk, and a division costs more than
    // the rest of the step.
    const std::size_t first = at + static_cast<std::size_t>(std::countr_zero(found));
    if (first - *line_start >= cut)
        *chunks += static_cast<long long>((first - *line_start) / cut);
    *chunks += lines;
    *line_start = at + static_cast<std::size_t>(31 - std::countl_zero(found)) + 1;
}

// The bits set in a 16-bit mask: SSE2 alone promises no popcount.
int count_bits16(unsigned bits)
{
    bits = bits - ((bits >> 1) & 0x5555);
    bits = (bits & 0x3333) + ((bits >> 2) & 0x3333);
    bits = (bits + (bits >> 4)) & 0x0F0F;
    return static_cast<int>((bits + (bits >> 8)) & 0x1F);
}

// Every processor with AVX2 has POPCNT.
__attribute__((target("avx2,popcnt"))) int count_bits32(unsigned bits)
{
    return std::popcount(bits);
}

// A bit for each LF of the 16 bytes at at, or of the 32.
unsigned line_feeds_sse2(const char* at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
}

__attribute__((target("avx2"))) unsigned line_feeds_avx2(const char* at)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
}

// Counts the LF bytes step (at least 16, at most 32) at a time, through
// the two functions given. The last step ends at the end, over bytes
// counted before it, which it leaves out of its mask. Always inlined, so
// that the kernel that calls it, which has the instructions those two use,
// inlines them as well.
template <std::size_t step, unsigned (*line_feeds_at)(const char*), int (*count_bits)(unsigned)>
__attribute__((always_inline)) inline long long count_in_steps(const char* begin, const char* end, std::size_t cut)
{
    const std::size_t length = static_cast<std::size_t>(end - begin);
    long long chunks = 0;
    std::size_t line_start = 0; // where the line after the latest LF starts
    for (std::size_t i = 0; i < length; i += step) {
        const std::size_t at = length - i >= step ? i : length - step;
        if (const unsigned found = line_feeds_at(begin + at) >> (i - at))
            count_block_lines(found, count_bits(found), i, cut, &chunks, &line_start);
    }
    return chunks;
}

} // namespace

// Each counter takes chunks at least as long as its step, and leaves a
// shorter cut to the next narrower one. Every processor with AVX-512 has
// AVX2.

long long count_line_chunks_sse2(const char* begin, const char* end, std::size_t cut)
{
    if (cut < 16 || end - begin < 16)
        return count_line_chunks_plain(begin, end, cut);
    return count_in_steps<16, line_feeds_sse2, count_bits16>(begin, end, cut);
}

__attribute__((target("avx2,popcnt"))) long long count_line_chunks_avx2(const char* begin, const char* end,
                                                                       std::size_t cut)
{
    if (cut < 32 || end - begin < 32)
        return count_line_chunks_sse2(begin, end, cut);
    return count_in_steps<32, line_feeds_avx2, count_bits32>(begin, end, cut);
}

// Counts the LF bytes 64 at a time. Within 64 bytes every line is shorter
// than a chunk; only the line that ends at a block's first LF can be longer.
__attribute__((target("avx512f,avx512bw,popcnt"))) long long count_line_chunks_avx512(const char* begin,
                                                                                     const char* end,
                                                                                     std::size_t cut)
{
    if (cut < 64)
        return count_line_chunks_avx2(begin, end, cut);
    const __m512i line_feeds = _mm512_set1_epi8('\n');
    const std::size_t length = static_cast<std::size_t>(end - begin);
    long long chunks = 0;
    std::size_t line_start = 0; // where the line after the latest LF starts
    for (std::size_t i = 0; i < length; i += 64) {
        const std::size_t left = length - i;
        const __mmask64 in = first_bytes(left);
        const __mmask64 found = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, begin + i), line_feeds);
        if (!any_set(found))
            continue;
        const std::size_t first = i + lowest_set(found);
        chunks += static_cast<long long>((first - line_start) / cut) + count_set(found);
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
