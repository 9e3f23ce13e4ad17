// The byte scans for AArch64: 16 bytes a compare with Advanced SIMD.

#include "linesift/byte_scan_arm64.h"
#include "linesift/byte_scan.h"

#include <arm_neon.h>
#include <cstdint>
#include <cstring>

namespace {

// Four bits for each of the 16 bytes of a comparison, all set where it
// held: AArch64 has no byte mask of its own.
inline std::uint64_t nibble_mask(uint8x16_t equal)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(equal), 4)), 0);
}

inline uint8x16_t load(const char* at)
{
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
}

} // namespace

const char* find_any_byte_neon(const char* begin, const char* end, char a, char b, char c)
{
    const uint8x16_t as = vdupq_n_u8(static_cast<std::uint8_t>(a));
    const uint8x16_t bs = vdupq_n_u8(static_cast<std::uint8_t>(b));
    const uint8x16_t cs = vdupq_n_u8(static_cast<std::uint8_t>(c));
    auto found_in = [&](uint8x16_t bytes) {
        return vorrq_u8(vorrq_u8(vceqq_u8(bytes, as), vceqq_u8(bytes, bs)), vceqq_u8(bytes, cs));
    };
    const char* p = begin;
    // Two vectors a step, tested together: the bytes are rare.
    for (; end - p >= 32; p += 32) {
        const uint8x16_t found_here = found_in(load(p));
        const uint8x16_t found_next = found_in(load(p + 16));
        if (vmaxvq_u8(vorrq_u8(found_here, found_next)) == 0)
            continue;
        if (const std::uint64_t mask = nibble_mask(found_here))
            return p + (__builtin_ctzll(mask) >> 2);
        return p + 16 + (__builtin_ctzll(nibble_mask(found_next)) >> 2);
    }
    for (; end - p >= 16; p += 16) {
        if (const std::uint64_t mask = nibble_mask(found_in(load(p))))
            return p + (__builtin_ctzll(mask) >> 2);
    }
    for (; p < end; ++p) {
        if (*p == a || *p == b || *p == c)
            return p;
    }
    return nullptr;
}

std::size_t copy_to_any_byte_neon(char* out, const char* begin, const char* end, char a, char b, char c)
{
    const uint8x16_t as = vdupq_n_u8(static_cast<std::uint8_t>(a));
    const uint8x16_t bs = vdupq_n_u8(static_cast<std::uint8_t>(b));
    const uint8x16_t cs = vdupq_n_u8(static_cast<std::uint8_t>(c));
    std::size_t i = 0;
    const std::size_t size = static_cast<std::size_t>(end - begin);
    for (; size - i >= 16; i += 16) {
        const uint8x16_t here = load(begin + i);
        const uint8x16_t found = vorrq_u8(vorrq_u8(vceqq_u8(here, as), vceqq_u8(here, bs)), vceqq_u8(here, cs));
        if (const std::uint64_t mask = nibble_mask(found)) {
            const std::size_t before = static_cast<std::size_t>(__builtin_ctzll(mask) >> 2);
            std::memcpy(out + i, begin + i, before);
            return i + before;
        }
        vst1q_u8(reinterpret_cast<std::uint8_t*>(out + i), here);
    }
    for (; i < size; ++i) {
        if (begin[i] == a || begin[i] == b || begin[i] == c)
            return i;
        out[i] = begin[i];
    }
    return size;
}

// Counts the LF bytes 16 at a time. Within 16 bytes every line is shorter
// than a chunk; only the line that ends at a block's first LF can be longer.
long long count_line_chunks_neon(const char* begin, const char* end, std::size_t cut)
{
    if (cut < 16)
        return count_line_chunks_plain(begin, end, cut);
    const uint8x16_t line_feeds = vdupq_n_u8('\n');
    const std::size_t length = static_cast<std::size_t>(end - begin);
    long long chunks = 0;
    std::size_t line_start = 0; // where the line after the latest LF starts
    std::size_t i = 0;
    for (; length - i >= 16; i += 16) {
        const std::uint64_t found = nibble_mask(vceqq_u8(load(begin + i), line_feeds));
        if (found == 0)
            continue;
        const std::size_t first = i + static_cast<std::size_t>(__builtin_ctzll(found) >> 2);
        chunks += static_cast<long long>((first - line_start) / cut) + (__builtin_popcountll(found) >> 2);
        line_start = i + 16 - static_cast<std::size_t>(__builtin_clzll(found) >> 2);
    }
    // The lines that end in the last bytes, the one begun before them too.
    return chunks + count_line_chunks_plain(begin + line_start, end, cut);
}
