// The rare-pair search for x86-64: a filter on the literal's two rarest
// bytes, 32 or 16 candidate positions at a time, then a full comparison of
// each candidate.

#include "linesift/literal_x86.h"

#include <cstring>
#include <immintrin.h>

namespace {

// The start of the first candidate in [p, p + 32) of the mask's bits that is
// a real occurrence, or nullptr.
inline const char* verify(const literal_finder& literal, const char* p, unsigned mask)
{
    while (mask != 0) {
        const char* candidate = p + __builtin_ctz(mask);
        if (std::memcmp(candidate, literal.text, literal.length) == 0)
            return candidate;
        mask &= mask - 1;
    }
    return nullptr;
}

// Tests the starts from p up to last one by one.
const char* find_tail(const literal_finder& literal, const char* p, const char* last)
{
    const char first = literal.text[literal.rare_offsets[0]];
    const char second = literal.text[literal.rare_offsets[1]];
    for (; p <= last; ++p) {
        if (p[literal.rare_offsets[0]] == first && p[literal.rare_offsets[1]] == second &&
            std::memcmp(p, literal.text, literal.length) == 0)
            return p;
    }
    return nullptr;
}

// Every load below reads 32 (or 16) bytes at p + offset, where p + 31 (or
// p + 15) is at most `last`, the last possible start, so the bytes read end
// no later than last + length - 1, the last byte of the text.

__attribute__((target("avx2"))) const char* find_avx2(const literal_finder& literal, const char* begin,
                                                     const char* last)
{
    const __m256i first = _mm256_set1_epi8(literal.text[literal.rare_offsets[0]]);
    const __m256i second = _mm256_set1_epi8(literal.text[literal.rare_offsets[1]]);
    const char* at_first = begin + literal.rare_offsets[0];
    const char* at_second = begin + literal.rare_offsets[1];
#define CANDIDATES_AT(offset)                                                                                      \
    _mm256_and_si256(                                                                                              \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_first + (offset))), first),      \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_second + (offset))), second))
    std::size_t i = 0;
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    // Four vectors a step, tested together: candidates are rare.
    for (; starts - i >= 128; i += 128) {
        const __m256i a = CANDIDATES_AT(i);
        const __m256i b = CANDIDATES_AT(i + 32);
        const __m256i c = CANDIDATES_AT(i + 64);
        const __m256i d = CANDIDATES_AT(i + 96);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, any))
            continue;
        const __m256i found_in[4] = {a, b, c, d};
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(found_in[k]));
            if (const char* found = verify(literal, begin + i + 32 * k, mask))
                return found;
        }
    }
    for (; starts - i >= 32; i += 32) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(CANDIDATES_AT(i)));
        if (const char* found = verify(literal, begin + i, mask))
            return found;
    }
#undef CANDIDATES_AT
    return find_tail(literal, begin + i, last);
}

const char* find_sse2(const literal_finder& literal, const char* begin, const char* last)
{
    const __m128i first = _mm_set1_epi8(literal.text[literal.rare_offsets[0]]);
    const __m128i second = _mm_set1_epi8(literal.text[literal.rare_offsets[1]]);
    const char* p = begin;
    for (; last - p >= 15; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + literal.rare_offsets[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + literal.rare_offsets[1]));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
        if (const char* found = verify(literal, p, mask))
            return found;
    }
    return find_tail(literal, p, last);
}

} // namespace

rare_pair_search best_rare_pair_search()
{
    __builtin_cpu_init(); // it may run before the constructors that would do it
    return __builtin_cpu_supports("avx2") ? find_avx2 : find_sse2;
}

const char* find_rare_pair_sse2(const literal_finder& literal, const char* begin, const char* last)
{
    return find_sse2(literal, begin, last);
}

const char* find_rare_pair_avx2(const literal_finder& literal, const char* begin, const char* last)
{
    return find_avx2(literal, begin, last);
}
