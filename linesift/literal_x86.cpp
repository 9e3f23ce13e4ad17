// The rare-pair search for x86-64: a filter on the literal's two rarest
// bytes, 32 or 16 candidate positions at a time, then a full comparison of
// each candidate; the same pass looks for the stop byte.

#include "linesift/literal_x86.h"

#include <immintrin.h>

#include "linesift/mask_x86.h"
#include "linesift/processor_x86.h"

namespace {

// Of the places in [p, p + 32) (or 64) that the bits mark, the first
// candidate that is a real occurrence and comes before the first stop byte,
// else that stop byte, else nullptr.
template <typename mask>
inline const char* first_found(const literal_finder& literal, const char* p, mask candidates, mask stops)
{
    // Keeps only the candidates below the lowest stop bit: with stops 0b10100, the lowest bit is
    // 0b00100, and one less is 0b00011, so places 0 and 1 remain. A candidate that starts before
    // the stop but runs across it needs no check here, since the literal holds no stop byte and
    // literal_at() fails.
    if (stops != 0)
        candidates &= (stops & (~stops + 1)) - 1;
    while (candidates != 0) {
        const char* candidate = p + lowest_bit(candidates);
        if (literal_at(literal, candidate))
            return candidate;
        // Drops the lowest bit, which has just failed: 0b1010 becomes 0b1000. Candidates are
        // therefore tried in text order, and the first that passes is the earliest.
        candidates &= candidates - 1;
    }
    return stops != 0 ? p + lowest_bit(stops) : nullptr;
}

// Tests the starts from p up to last one by one.
const char* find_tail(const literal_finder& literal, const char* p, const char* last, char stop)
{
    const char first = literal.text[literal.rare_offsets[0]];
    const char second = literal.text[literal.rare_offsets[1]];
    // Takes the starts too few for a vector: at most 31 after find_avx2(), 15 after find_sse2().
    // With none left, p is last + 1 and the loop does not run.
    for (; p <= last; ++p) {
        if (*p == stop)
            return p;
        if (p[literal.rare_offsets[0]] == first && p[literal.rare_offsets[1]] == second && literal_at(literal, p))
            return p;
    }
    return nullptr;
}

// Every load below reads 32 (or 16) bytes at p + offset, where p + 31 (or
// p + 15) is at most `last`, the last possible start, so the bytes read end
// no later than last + length - 1, the last byte of the text.

__attribute__((target("avx2"))) const char* find_avx2(const literal_finder& literal, const char* begin,
                                                     const char* last, char stop)
{
    const __m256i first = _mm256_set1_epi8(literal.text[literal.rare_offsets[0]]);
    const __m256i second = _mm256_set1_epi8(literal.text[literal.rare_offsets[1]]);
    const __m256i stops = _mm256_set1_epi8(stop);
    // Shifted by the rare offsets, so that one index i means the same start in all three loads.
    // With a rare offset of 3 and i = 32, the load reads from begin + 35, and its bit 0 still
    // speaks for the start begin + 32.
    const char* at_first = begin + literal.rare_offsets[0];
    const char* at_second = begin + literal.rare_offsets[1];
#define LOAD_AT(from, offset) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((from) + (offset)))
#define CANDIDATES_AT(offset)                                                                                      \
    _mm256_and_si256(_mm256_cmpeq_epi8(LOAD_AT(at_first, offset), first),                                          \
                     _mm256_cmpeq_epi8(LOAD_AT(at_second, offset), second))
#define STOPS_AT(offset) _mm256_cmpeq_epi8(LOAD_AT(begin, offset), stops)
#define MASK(v) static_cast<unsigned>(_mm256_movemask_epi8(v))
    std::size_t i = 0;
    // Both ends count, hence the + 1. Of 200 starts, the first loop takes 128, the second 64, and
    // find_tail() the last 8. i never passes starts here, so the unsigned starts - i cannot wrap.
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    // Four vectors a step, tested together: candidates are rare.
    for (; starts - i >= 128; i += 128) {
        const __m256i found_in[4] = {CANDIDATES_AT(i), CANDIDATES_AT(i + 32), CANDIDATES_AT(i + 64),
                                     CANDIDATES_AT(i + 96)};
        const __m256i stops_in[4] = {STOPS_AT(i), STOPS_AT(i + 32), STOPS_AT(i + 64), STOPS_AT(i + 96)};
        // One test for 128 starts: this is zero only if none of the eight compares matched.
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(found_in[0], found_in[1]), _mm256_or_si256(found_in[2], found_in[3])),
            _mm256_or_si256(_mm256_or_si256(stops_in[0], stops_in[1]), _mm256_or_si256(stops_in[2], stops_in[3])));
        if (_mm256_testz_si256(any, any))
            continue;
        // Lowest vector first, as the earliest place must win. A vector whose candidates all fail,
        // with no stop, gives nullptr and the next is tried.
        for (std::size_t k = 0; k < 4; ++k) {
            if (const char* found = first_found(literal, begin + i + 32 * k, MASK(found_in[k]), MASK(stops_in[k])))
                return found;
        }
    }
    for (; starts - i >= 32; i += 32) {
        if (const char* found = first_found(literal, begin + i, MASK(CANDIDATES_AT(i)), MASK(STOPS_AT(i))))
            return found;
    }
#undef MASK
#undef STOPS_AT
#undef CANDIDATES_AT
#undef LOAD_AT
    return find_tail(literal, begin + i, last, stop);
}

// 64 places a compare, into mask registers; the last places with masked
// loads, which read nothing of the bytes they leave out.
__attribute__((target("avx512f,avx512bw"))) const char* find_avx512(const literal_finder& literal,
                                                                   const char* begin, const char* last, char stop)
{
    const __m512i first = _mm512_set1_epi8(literal.text[literal.rare_offsets[0]]);
    const __m512i second = _mm512_set1_epi8(literal.text[literal.rare_offsets[1]]);
    const __m512i stops = _mm512_set1_epi8(stop);
    const char* at_first = begin + literal.rare_offsets[0];
    const char* at_second = begin + literal.rare_offsets[1];
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    std::size_t i = 0;
    for (; starts - i >= 128; i += 128) {
        const __mmask64 c0 = _kand_mask64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_first + i), first),
                                          _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_second + i), second));
        const __mmask64 c1 = _kand_mask64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_first + i + 64), first),
                                          _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_second + i + 64), second));
        const __mmask64 s0 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(begin + i), stops);
        const __mmask64 s1 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(begin + i + 64), stops);
        // The masks are joined only to skip a step in which nothing matched. c0 with s0 and c1
        // with s1 go on separately, the lower 64 places first, so that a stop there beats an
        // occurrence in the upper 64.
        if (!any_set(_kor_mask64(_kor_mask64(c0, c1), _kor_mask64(s0, s1))))
            continue;
        if (const char* found = first_found<unsigned long long>(literal, begin + i, c0, s0))
            return found;
        if (const char* found = first_found<unsigned long long>(literal, begin + i + 64, c1, s1))
            return found;
    }
    // At most 127 starts are left, so at most two rounds: 100 go as 64 and 36. The last round may
    // carry i past starts, which is why the condition compares instead of subtracting: starts - i
    // would wrap.
    for (; i < starts; i += 64) {
        const std::size_t left = starts - i;
        const __mmask64 in = first_bytes(left);
        // Places outside the mask load as zero; masking the compare as well keeps those zeros from
        // matching a zero stop byte.
        const __mmask64 c =
            _kand_mask64(_mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, at_first + i), first),
                         _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, at_second + i), second));
        const __mmask64 s = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, begin + i), stops);
        if (const char* found = first_found<unsigned long long>(literal, begin + i, c, s))
            return found;
    }
    return nullptr;
}

// SSE2 belongs to every x86-64 processor, so this needs no target attribute and serves as the
// fallback.
const char* find_sse2(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    const __m128i first = _mm_set1_epi8(literal.text[literal.rare_offsets[0]]);
    const __m128i second = _mm_set1_epi8(literal.text[literal.rare_offsets[1]]);
    const __m128i stops = _mm_set1_epi8(stop);
    const char* p = begin;
    // At least 16 starts remain when last - p is 15. The difference is signed, so p = last + 1
    // ends the loop too.
    for (; last - p >= 15; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + literal.rare_offsets[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + literal.rare_offsets[1]));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
        const unsigned stopped = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, stops)));
        if (const char* found = first_found(literal, p, candidates, stopped))
            return found;
    }
    return find_tail(literal, p, last, stop);
}

} // namespace

// The widest supported search wins. The choice has to precede any call, as a processor without the
// instructions faults on them.
rare_pair_search best_rare_pair_search()
{
    const x86_processor& processor = this_x86_processor();
    if (processor.avx512)
        return find_avx512;
    return processor.avx2 ? find_avx2 : find_sse2;
}

const char* find_rare_pair_sse2(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    return find_sse2(literal, begin, last, stop);
}

// Does not look at the processor: the caller must have found AVX2 first.
const char* find_rare_pair_avx2(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    return find_avx2(literal, begin, last, stop);
}

const char* find_rare_pair_avx512(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    return find_avx512(literal, begin, last, stop);
}
