// The rare-pair search for AArch64: a filter on the literal's two rarest
// bytes, 16 candidate positions at a time with Advanced SIMD, then a full
// comparison of each candidate; the same pass looks for the stop byte.

#include "linesift/literal_arm64.h"

#include <arm_neon.h>
#include <cstdint>

namespace {

// Four bits for each of the 16 bytes of a comparison, all set where it
// held.
inline std::uint64_t nibble_mask(uint8x16_t equal)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(equal), 4)), 0);
}

inline uint8x16_t load(const char* at)
{
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
}

// Of the places in [p, p + 16) that the masks mark, the first candidate that
// is a real occurrence and comes before the first stop byte, else that stop
// byte, else nullptr.
const char* first_found(const literal_finder& literal, const char* p, std::uint64_t candidates, std::uint64_t stops)
{
    if (stops != 0)
        candidates &= (stops & (~stops + 1)) - 1;
    while (candidates != 0) {
        const int place = __builtin_ctzll(candidates) >> 2;
        if (literal_at(literal, p + place))
            return p + place;
        candidates &= ~(0xFULL << (place * 4));
    }
    return stops != 0 ? p + (__builtin_ctzll(stops) >> 2) : nullptr;
}

} // namespace

// Every load reads 16 bytes at p + offset, where p + 15 is at most `last`,
// the last possible start, so the bytes read end no later than
// last + length - 1, the last byte of the text.
const char* find_rare_pair_neon(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    const std::size_t first_offset = literal.rare_offsets[0];
    const std::size_t second_offset = literal.rare_offsets[1];
    const uint8x16_t first = vdupq_n_u8(static_cast<std::uint8_t>(literal.text[first_offset]));
    const uint8x16_t second = vdupq_n_u8(static_cast<std::uint8_t>(literal.text[second_offset]));
    const uint8x16_t stops = vdupq_n_u8(static_cast<std::uint8_t>(stop));
    const char* p = begin;
    for (; last - p >= 15; p += 16) {
        const uint8x16_t candidates =
            vandq_u8(vceqq_u8(load(p + first_offset), first), vceqq_u8(load(p + second_offset), second));
        const uint8x16_t stopped = vceqq_u8(load(p), stops);
        if (vmaxvq_u8(vorrq_u8(candidates, stopped)) == 0)
            continue;
        if (const char* found = first_found(literal, p, nibble_mask(candidates), nibble_mask(stopped)))
            return found;
    }
    // The last starts one by one.
    for (; p <= last; ++p) {
        if (*p == stop)
            return p;
        if (p[first_offset] == literal.text[first_offset] && p[second_offset] == literal.text[second_offset] &&
            literal_at(literal, p))
            return p;
    }
    return nullptr;
}

rare_pair_search best_rare_pair_search()
{
    return find_rare_pair_neon;
}
