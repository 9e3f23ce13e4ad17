// The filter for AArch64: the literal's three rare bytes tested at 16 starts
// at a time, and the stop byte in the same pass.

#include "linesift/search_arm64.h"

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

// Settles the starts of [p, p + 16) that the masks mark: sets *out and
// returns true at an occurrence before the first stop byte, at that stop
// byte, or where the failed candidates go past the credit.
bool settle(const byte_filter& filter, const char* begin, const char* p, std::uint64_t candidates,
            std::uint64_t stops, long long& spent, filter_result* out)
{
    if (stops != 0)
        candidates &= (stops & (~stops + 1)) - 1;
    while (candidates != 0) {
        const int place = __builtin_ctzll(candidates) >> 2;
        const char* candidate = p + place;
        const std::size_t matched = matching_length(candidate, filter.literal, filter.length);
        if (matched == filter.length) {
            *out = {candidate, candidate, spent};
            return true;
        }
        spent += candidate_cost(matched);
        if (over_credit(filter, spent, static_cast<std::size_t>(candidate + 1 - begin))) {
            *out = {nullptr, candidate + 1, spent};
            return true;
        }
        candidates &= ~(0xFULL << (place * 4));
    }
    if (stops == 0)
        return false;
    const char* stopped = p + (__builtin_ctzll(stops) >> 2);
    *out = {stopped, stopped, spent};
    return true;
}

} // namespace

// Every load reads 16 bytes at p + offset, where p + 15 is at most last,
// the last start from which the text holds the filter's span: the bytes
// read end within it.
filter_result filter_bytes_neon(const byte_filter& filter, const char* begin, const char* last, char stop)
{
    const std::size_t first_offset = filter.offsets[0];
    const std::size_t second_offset = filter.offsets[1];
    const std::size_t third_offset = filter.offsets[2];
    const uint8x16_t first = vdupq_n_u8(static_cast<std::uint8_t>(filter.literal[first_offset]));
    const uint8x16_t second = vdupq_n_u8(static_cast<std::uint8_t>(filter.literal[second_offset]));
    const uint8x16_t third = vdupq_n_u8(static_cast<std::uint8_t>(filter.third[0]));
    const uint8x16_t also = vdupq_n_u8(static_cast<std::uint8_t>(filter.third[1]));
    const uint8x16_t flip = vdupq_n_u8(filter.unlike ? 0xFF : 0);
    const uint8x16_t stops = vdupq_n_u8(static_cast<std::uint8_t>(stop));
    long long spent = 0;
    filter_result out;
    const char* p = begin;
    for (; last - p >= 15; p += 16) {
        const uint8x16_t candidates =
            vandq_u8(vandq_u8(vceqq_u8(load(p + first_offset), first), vceqq_u8(load(p + second_offset), second)),
                     veorq_u8(vorrq_u8(vceqq_u8(load(p + third_offset), third), vceqq_u8(load(p + third_offset), also)),
                              flip));
        const uint8x16_t stopped = vceqq_u8(load(p), stops);
        if (vmaxvq_u8(vorrq_u8(candidates, stopped)) == 0)
            continue;
        if (settle(filter, begin, p, nibble_mask(candidates), nibble_mask(stopped), spent, &out))
            return out;
    }
    // The last starts one by one.
    for (; p <= last; ++p) {
        const bool candidate = p[first_offset] == filter.literal[first_offset] &&
                               p[second_offset] == filter.literal[second_offset] &&
                               third_holds(filter, p[third_offset]);
        if (settle(filter, begin, p, candidate ? 0xFu : 0u, *p == stop ? 0xFu : 0u, spent, &out))
            return out;
    }
    return {nullptr, last + 1, spent};
}
