#pragma once

// The 64-bit masks of AVX-512's compares, kept in mask registers and taken
// 32 bits at a time where general registers are 32-bit: there a 64-bit
// mask reaches them through memory, and a 64-bit count of its zeros is a
// library call.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

constexpr bool wide_general_registers = sizeof(void*) == 8;

// The first count (at most 64) bytes of a block.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 first_bytes(std::size_t count)
{
    if constexpr (wide_general_registers)
        return count >= 64 ? ~0ULL : (1ULL << count) - 1;
    const unsigned low = count >= 32 ? ~0u : (1u << count) - 1;
    const unsigned high = count <= 32 ? 0u : count >= 64 ? ~0u : (1u << (count - 32)) - 1;
    return _kor_mask64(_kshiftli_mask64(static_cast<__mmask64>(_cvtu32_mask32(high)), 32),
                       static_cast<__mmask64>(_cvtu32_mask32(low)));
}

__attribute__((target("avx512f,avx512bw"))) inline bool any_set(__mmask64 bits)
{
    return _kortestz_mask64_u8(bits, bits) == 0;
}

__attribute__((target("avx512f,avx512bw"))) inline unsigned low_half(__mmask64 bits)
{
    return _cvtmask32_u32(static_cast<__mmask32>(bits));
}

__attribute__((target("avx512f,avx512bw"))) inline unsigned high_half(__mmask64 bits)
{
    return _cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(bits, 32)));
}

// The place of the lowest set bit, or of the highest, of bits that has one.
__attribute__((target("avx512f,avx512bw"))) inline std::size_t lowest_set(__mmask64 bits)
{
    if constexpr (wide_general_registers)
        return static_cast<std::size_t>(std::countr_zero(bits));
    const unsigned low = low_half(bits);
    return low != 0 ? static_cast<std::size_t>(std::countr_zero(low))
                    : 32 + static_cast<std::size_t>(std::countr_zero(high_half(bits)));
}

__attribute__((target("avx512f,avx512bw"))) inline std::size_t highest_set(__mmask64 bits)
{
    if constexpr (wide_general_registers)
        return static_cast<std::size_t>(63 - std::countl_zero(bits));
    const unsigned high = high_half(bits);
    return high != 0 ? static_cast<std::size_t>(63 - std::countl_zero(high))
                     : static_cast<std::size_t>(31 - std::countl_zero(low_half(bits)));
}

__attribute__((target("avx512f,avx512bw,popcnt"))) inline int count_set(__mmask64 bits)
{
    if constexpr (wide_general_registers)
        return std::popcount(bits);
    return std::popcount(low_half(bits)) + std::popcount(high_half(bits));
}

// The lowest set bit of bits (a mask of 32 or 64 bits, in general
// registers), where it has one: for code that is not only AVX-512's, which
// cannot call the functions above.
template <typename mask>
inline std::size_t lowest_bit(mask bits)
{
    if constexpr (sizeof(mask) <= sizeof(void*)) {
        return static_cast<std::size_t>(std::countr_zero(bits));
    } else {
        const auto low = static_cast<std::uint32_t>(bits);
        return low != 0 ? static_cast<std::size_t>(std::countr_zero(low))
                        : 32 + static_cast<std::size_t>(std::countr_zero(static_cast<std::uint32_t>(bits >> 32)));
    }
}
