// The byte scans for x86-64: 16 bytes a step with SSE2, which every x86-64
// processor has, or 64 with AVX-512 where the processor has it.

#include "linesift/byte_scan_x86.h"
#include "linesift/byte_scan.h"

#include <immintrin.h>

#include "linesift/processor_x86.h"

__attribute__((target("avx512f,avx512bw"))) const char* find_either_byte_avx512(const char* begin, const char* end,
                                                                          char a, char b)
{
    const __m512i as = _mm512_set1_epi8(a);
    const __m512i bs = _mm512_set1_epi8(b);
    const std::size_t size = static_cast<std::size_t>(end - begin);
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t left = size - i;
        const __mmask64 in = left >= 64 ? ~0ULL : (1ULL << left) - 1;
        const __m512i here = _mm512_maskz_loadu_epi8(in, begin + i);
        const __mmask64 found = _mm512_mask_cmpeq_epi8_mask(in, here, as) | _mm512_mask_cmpeq_epi8_mask(in, here, bs);
        if (found != 0)
            return begin + i + __builtin_ctzll(found);
    }
    return nullptr;
}

const char* find_either_byte_sse2(const char* begin, const char* end, char a, char b)
{
    const __m128i as = _mm_set1_epi8(a);
    const __m128i bs = _mm_set1_epi8(b);
    const char* p = begin;
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, as), _mm_cmpeq_epi8(here, bs))));
        if (mask != 0)
            return p + __builtin_ctz(mask);
    }
    for (; p < end; ++p) {
        if (*p == a || *p == b)
            return p;
    }
    return nullptr;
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
    for (std::size_t i = 0; i < length; i += 64) {
        const std::size_t left = length - i;
        const __mmask64 in = left >= 64 ? ~0ULL : (1ULL << left) - 1;
        const __mmask64 found = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, text + i), line_feeds);
        if (found == 0)
            continue;
        const std::size_t first = i + static_cast<std::size_t>(__builtin_ctzll(found));
        chunks += static_cast<long long>((first - line_start) / cut) + __builtin_popcountll(found);
        line_start = i + 64 - static_cast<std::size_t>(__builtin_clzll(found));
    }
    return chunks;
}

namespace {

// AVX-512 counts chunks of 64 characters or more.
long long count_line_chunks_wide(const char* text, std::size_t length, std::size_t cut)
{
    return cut >= 64 ? count_line_chunks_avx512(text, length, cut) : count_line_chunks_plain(text, length, cut);
}

// The scans, chosen for this processor at the first call of either: set
// before any constructor runs, so that the choice waits for none.
using either_byte_scan = const char* (*)(const char*, const char*, char, char);
using line_chunk_count = long long (*)(const char*, std::size_t, std::size_t);
const char* choose_either_byte(const char* begin, const char* end, char a, char b);
long long choose_line_chunks(const char* text, std::size_t length, std::size_t cut);
either_byte_scan either_byte = choose_either_byte;
line_chunk_count line_chunks = choose_line_chunks;

void choose_scans()
{
    const bool avx512 = this_x86_processor().avx512;
    either_byte = avx512 ? find_either_byte_avx512 : find_either_byte_sse2;
    line_chunks = avx512 ? count_line_chunks_wide : count_line_chunks_plain;
}

const char* choose_either_byte(const char* begin, const char* end, char a, char b)
{
    choose_scans();
    return either_byte(begin, end, a, b);
}

long long choose_line_chunks(const char* text, std::size_t length, std::size_t cut)
{
    choose_scans();
    return line_chunks(text, length, cut);
}

} // namespace

const char* find_either_byte(const char* begin, const char* end, char a, char b)
{
    return either_byte(begin, end, a, b);
}

long long count_line_chunks(const char* text, std::size_t length, std::size_t cut)
{
    return line_chunks(text, length, cut);
}
