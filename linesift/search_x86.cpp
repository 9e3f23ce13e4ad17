// The filter for x86: the literal's three rare bytes tested at many starts at
// a time, and the stop byte in the same pass.

#include "linesift/search_x86.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "linesift/mask_x86.h"

namespace {

// The literal's first eight bytes, which most failed candidates differ in:
// one load and compare each, where the literal has them.
struct literal_head {
    std::uint64_t word;
    bool whole; // the literal has eight bytes or more
};

inline literal_head head_of(const byte_filter& filter)
{
    literal_head head = {0, filter.length >= 8};
    if (head.whole)
        std::memcpy(&head.word, filter.literal, 8);
    return head;
}

// Settles the starts of [p, p + width) that the bits mark: sets *out and
// returns true at an occurrence before the first stop byte, at that stop
// byte, or where the failed candidates have gone past the credit (the
// starts after the block are then left); returns false when the block
// holds none of these. Inlined, as a call per block costs the kernel more
// than the block's scan.
template <typename mask>
__attribute__((always_inline)) inline bool settle(const byte_filter& filter, literal_head head, const char* begin,
                                                 const char* p, std::size_t width, mask candidates, mask stops,
                                                 long long& spent, filter_result* out)
{
    if (stops != 0)
        candidates &= (stops & (~stops + 1)) - 1;
    long long cost = 0;
    while (candidates != 0) {
        const char* candidate = p + lowest_bit(candidates);
        candidates &= candidates - 1;
        if (head.whole) {
            std::uint64_t here;
            std::memcpy(&here, candidate, 8);
            if (here != head.word) {
                cost += candidate_cost(0);
                continue;
            }
        }
        const std::size_t matched = matching_length(candidate, filter.literal, filter.length);
        if (matched == filter.length) {
            *out = {candidate, candidate, spent + cost};
            return true;
        }
        cost += candidate_cost(matched);
    }
    spent += cost;
    if (stops != 0) {
        const char* stopped = p + lowest_bit(stops);
        *out = {stopped, stopped, spent};
        return true;
    }
    if (cost != 0 && over_credit(filter, spent, static_cast<std::size_t>(p + width - begin))) {
        *out = {nullptr, p + width, spent};
        return true;
    }
    return false;
}

// The starts from p up to last, one by one.
filter_result filter_tail(const byte_filter& filter, const char* begin, const char* p, const char* last,
                               char stop, long long spent)
{
    const char first = filter.literal[filter.offsets[0]];
    const char second = filter.literal[filter.offsets[1]];
    const literal_head head = head_of(filter);
    filter_result out;
    for (; p <= last; ++p) {
        const unsigned candidate =
            p[filter.offsets[0]] == first && p[filter.offsets[1]] == second && third_holds(filter, p[filter.offsets[2]]);
        if (settle(filter, head, begin, p, 1, candidate, static_cast<unsigned>(*p == stop), spent, &out))
            return out;
    }
    return {nullptr, last + 1, spent};
}

} // namespace

// Every load reads 16, 32 or 64 bytes at p + offset, where p + 15 (31, 63)
// is at most last, the last start from which the text holds the filter's
// span: the bytes read end within it.

namespace {

// Each kernel comes in two forms: where the third place holds one byte, it
// takes one compare, and the registers for the others are not taken.
template <bool general_third>
__attribute__((target("avx2"))) filter_result filter_avx2(const byte_filter& filter, const char* begin,
                                                          const char* last, char stop)
{
    const __m256i first = _mm256_set1_epi8(filter.literal[filter.offsets[0]]);
    const __m256i second = _mm256_set1_epi8(filter.literal[filter.offsets[1]]);
    const __m256i third = _mm256_set1_epi8(filter.third[0]);
    const __m256i also = _mm256_set1_epi8(filter.third[1]);
    const __m256i flip = _mm256_set1_epi8(filter.unlike ? -1 : 0);
    const __m256i stops = _mm256_set1_epi8(stop);
    const char* at_first = begin + filter.offsets[0];
    const char* at_second = begin + filter.offsets[1];
    const char* at_third = begin + filter.offsets[2];
#define LOAD_AT(from, offset) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((from) + (offset)))
#define THIRD_HOLDS(v)                                                                                             \
    (general_third ? _mm256_xor_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, third), _mm256_cmpeq_epi8(v, also)), flip) \
                   : _mm256_cmpeq_epi8(v, third))
#define CANDIDATES_AT(offset)                                                                                      \
    _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(LOAD_AT(at_first, offset), first),                         \
                                      _mm256_cmpeq_epi8(LOAD_AT(at_second, offset), second)),                      \
                     THIRD_HOLDS(LOAD_AT(at_third, offset)))
#define STOPS_AT(offset) _mm256_cmpeq_epi8(LOAD_AT(begin, offset), stops)
#define MASK(v) static_cast<unsigned>(_mm256_movemask_epi8(v))
    long long spent = 0;
    const literal_head head = head_of(filter);
    filter_result out;
    std::size_t i = 0;
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    // Four vectors a step, tested together: candidates are rare.
    for (; starts - i >= 128; i += 128) {
        const __m256i found_in[4] = {CANDIDATES_AT(i), CANDIDATES_AT(i + 32), CANDIDATES_AT(i + 64),
                                     CANDIDATES_AT(i + 96)};
        const __m256i stops_in[4] = {STOPS_AT(i), STOPS_AT(i + 32), STOPS_AT(i + 64), STOPS_AT(i + 96)};
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(found_in[0], found_in[1]), _mm256_or_si256(found_in[2], found_in[3])),
            _mm256_or_si256(_mm256_or_si256(stops_in[0], stops_in[1]), _mm256_or_si256(stops_in[2], stops_in[3])));
        if (_mm256_testz_si256(any, any))
            continue;
        for (std::size_t k = 0; k < 4; ++k) {
            if (settle(filter, head, begin, begin + i + 32 * k, 32, MASK(found_in[k]), MASK(stops_in[k]), spent, &out))
                return out;
        }
    }
    for (; starts - i >= 32; i += 32) {
        if (settle(filter, head, begin, begin + i, 32, MASK(CANDIDATES_AT(i)), MASK(STOPS_AT(i)), spent, &out))
            return out;
    }
#undef MASK
#undef STOPS_AT
#undef CANDIDATES_AT
#undef THIRD_HOLDS
#undef LOAD_AT
    return filter_tail(filter, begin, begin + i, last, stop, spent);
}

} // namespace

filter_result filter_bytes_avx2(const byte_filter& filter, const char* begin, const char* last, char stop)
{
    return third_is_general(filter) ? filter_avx2<true>(filter, begin, last, stop)
                                    : filter_avx2<false>(filter, begin, last, stop);
}

// Where the third place holds: one of two bytes, or neither.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 third_holds_512(__m512i bytes, __m512i third,
                                                                             __m512i also, __mmask64 flip)
{
    return _kxor_mask64(_kor_mask64(_mm512_cmpeq_epi8_mask(bytes, third), _mm512_cmpeq_epi8_mask(bytes, also)), flip);
}

// 64 starts a compare, into mask registers; the last starts with masked
// loads, which read nothing of the bytes they leave out.
__attribute__((target("avx512f,avx512bw"))) filter_result filter_bytes_avx512(const byte_filter& filter,
                                                                          const char* begin, const char* last,
                                                                          char stop)
{
    const __m512i first = _mm512_set1_epi8(filter.literal[filter.offsets[0]]);
    const __m512i second = _mm512_set1_epi8(filter.literal[filter.offsets[1]]);
    const __m512i third = _mm512_set1_epi8(filter.third[0]);
    const __m512i also = _mm512_set1_epi8(filter.third[1]);
    const __mmask64 flip = filter.unlike ? ~0ULL : 0ULL;
    const __m512i stops = _mm512_set1_epi8(stop);
    const char* at_first = begin + filter.offsets[0];
    const char* at_second = begin + filter.offsets[1];
    const char* at_third = begin + filter.offsets[2];
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    long long spent = 0;
    const literal_head head = head_of(filter);
    filter_result out;
    std::size_t i = 0;
    for (; starts - i >= 128; i += 128) {
        const __mmask64 c0 = _kand_mask64(
            _kand_mask64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_first + i), first),
                         _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_second + i), second)),
            third_holds_512(_mm512_loadu_si512(at_third + i), third, also, flip));
        const __mmask64 c1 = _kand_mask64(
            _kand_mask64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_first + i + 64), first),
                         _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at_second + i + 64), second)),
            third_holds_512(_mm512_loadu_si512(at_third + i + 64), third, also, flip));
        const __mmask64 s0 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(begin + i), stops);
        const __mmask64 s1 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(begin + i + 64), stops);
        if (!any_set(_kor_mask64(_kor_mask64(c0, c1), _kor_mask64(s0, s1))))
            continue;
        if (settle<unsigned long long>(filter, head, begin, begin + i, 64, c0, s0, spent, &out))
            return out;
        if (settle<unsigned long long>(filter, head, begin, begin + i + 64, 64, c1, s1, spent, &out))
            return out;
    }
    for (; i < starts; i += 64) {
        const __mmask64 in = first_bytes(starts - i);
        const __mmask64 c = _kand_mask64(
            _kand_mask64(_mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, at_first + i), first),
                         _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, at_second + i), second)),
            third_holds_512(_mm512_maskz_loadu_epi8(in, at_third + i), third, also, flip));
        const __mmask64 s = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, begin + i), stops);
        if (settle<unsigned long long>(filter, head, begin, begin + i, starts - i < 64 ? starts - i : 64, c, s, spent, &out))
            return out;
    }
    return {nullptr, last + 1, spent};
}

namespace {

template <bool general_third>
filter_result filter_sse2(const byte_filter& filter, const char* begin, const char* last, char stop)
{
    const __m128i first = _mm_set1_epi8(filter.literal[filter.offsets[0]]);
    const __m128i second = _mm_set1_epi8(filter.literal[filter.offsets[1]]);
    const __m128i third = _mm_set1_epi8(filter.third[0]);
    const __m128i also = _mm_set1_epi8(filter.third[1]);
    const __m128i flip = _mm_set1_epi8(filter.unlike ? -1 : 0);
    const __m128i stops = _mm_set1_epi8(stop);
    long long spent = 0;
    const literal_head head = head_of(filter);
    filter_result out;
    const char* p = begin;
    for (; last - p >= 15; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + filter.offsets[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + filter.offsets[1]));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + filter.offsets[2]));
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)),
                                            general_third ? _mm_xor_si128(_mm_or_si128(_mm_cmpeq_epi8(c, third),
                                                                                       _mm_cmpeq_epi8(c, also)),
                                                                          flip)
                                                          : _mm_cmpeq_epi8(c, third))));
        const unsigned stopped = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, stops)));
        if (settle(filter, head, begin, p, 16, candidates, stopped, spent, &out))
            return out;
    }
    return filter_tail(filter, begin, p, last, stop, spent);
}

} // namespace

filter_result filter_bytes_sse2(const byte_filter& filter, const char* begin, const char* last, char stop)
{
    return third_is_general(filter) ? filter_sse2<true>(filter, begin, last, stop)
                                    : filter_sse2<false>(filter, begin, last, stop);
}
