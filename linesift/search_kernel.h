#pragma once

// What the literal search shares with its filter kernels: the one
// comparison of the literal's bytes with text, and the filter's terms.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The place of the first byte that differs in two words of n bytes loaded
// from memory, where they differ.
template <typename word>
inline std::size_t first_differing(word a, word b)
{
    const word differ = a ^ b;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
    return static_cast<std::size_t>(bit) / 8;
}

template <typename word>
inline word load(const char* p)
{
    word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// How many leading bytes of literal[0, length) the text at p holds, in
// order; length when it holds them all. p holds at least length bytes.
// Eight bytes a step, the last step one that ends at the literal's end
// (over bytes known to be the same), so that a mismatch costs a load and a
// count and no compare goes a byte at a time past the first three.
inline std::size_t matching_length(const char* p, const char* literal, std::size_t length)
{
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        const auto here = load<std::uint64_t>(p + i);
        const auto wanted = load<std::uint64_t>(literal + i);
        if (here != wanted)
            return i + first_differing(here, wanted);
    }
    if (i == length)
        return length;
    if (length >= 8) {
        const std::size_t at = length - 8;
        const auto here = load<std::uint64_t>(p + at);
        const auto wanted = load<std::uint64_t>(literal + at);
        return here != wanted ? at + first_differing(here, wanted) : length;
    }
    if (length >= 4) {
        const auto here = load<std::uint32_t>(p);
        const auto wanted = load<std::uint32_t>(literal);
        if (here != wanted)
            return first_differing(here, wanted);
        const std::size_t at = length - 4;
        const auto last_here = load<std::uint32_t>(p + at);
        const auto last_wanted = load<std::uint32_t>(literal + at);
        return last_here != last_wanted ? at + first_differing(last_here, last_wanted) : length;
    }
    for (; i < length; ++i) {
        if (p[i] != literal[i])
            return i;
    }
    return length;
}

// How many trailing bytes of literal[0, length) the text that ends at end
// holds, in order; length when it holds them all. The text holds at least
// length bytes before end.
inline std::size_t matching_length_from_end(const char* end, const char* literal, std::size_t length)
{
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        std::uint64_t here;
        std::uint64_t wanted;
        std::memcpy(&here, end - i - 8, 8);
        std::memcpy(&wanted, literal + length - i - 8, 8);
        if (const std::uint64_t differ = here ^ wanted) {
            const int bit = std::endian::native == std::endian::little ? std::countl_zero(differ)
                                                                        : std::countr_zero(differ);
            return i + static_cast<std::size_t>(bit) / 8;
        }
    }
    for (; i < length; ++i) {
        if (end[-1 - static_cast<std::ptrdiff_t>(i)] != literal[length - 1 - i])
            return i;
    }
    return length;
}

// The filter: three places are tested at every start, many starts at a
// time, and every start where all three hold is compared in full. The first
// two hold the literal's bytes there (the rarest in the text, as measured);
// the third holds one of two bytes, or neither of them (`unlike`), and may
// lie just past the literal, where the input must show an LF or must not.
//
// Its cost is the scan, a constant per byte, plus the candidates that fail:
// each costs the bytes it matched and a constant. Those are paid from
// `credit` and from two units for every start passed; the filter gives up
// where they would go past, so that its cost stays linear in the text
// whatever the text, and the caller changes to a search whose cost does
// not depend on it.
struct byte_filter {
    const char* literal;
    std::size_t length; // at least 1: the bytes compared at a candidate
    std::size_t offsets[3]; // the first two in the literal
    char third[2]; // the bytes of the third place
    bool unlike; // the third place holds neither
    long long credit;
};

// How far past a start the filter's places reach: the text holds this many
// bytes from every start it tests.
inline std::size_t filter_span(const byte_filter& filter)
{
    return filter.offsets[2] >= filter.length ? filter.offsets[2] + 1 : filter.length;
}

// Whether the third place takes more than a test for one byte: one of two
// bytes, or neither.
inline bool third_is_general(const byte_filter& filter)
{
    return filter.unlike || filter.third[0] != filter.third[1];
}

// Whether the byte c may be at the third place.
inline bool third_holds(const byte_filter& filter, char c)
{
    return (c == filter.third[0] || c == filter.third[1]) != filter.unlike;
}

// The cost of a failed candidate beyond the bytes it matched: about that of
// comparing one byte, since a kernel finds candidates many at a time.
constexpr long long failed_candidate_cost = 1;

// The units a failed candidate at `matched` bytes costs.
inline long long candidate_cost(std::size_t matched)
{
    return static_cast<long long>(matched) + failed_candidate_cost;
}

// Whether a filter that has spent `spent` by the start after `passed`
// starts goes past its credit.
inline bool over_credit(const byte_filter& filter, long long spent, std::size_t passed)
{
    return spent > filter.credit + 2 * static_cast<long long>(passed);
}

// A filter's outcome over [begin, last] (the starts from which the text
// holds filter_span() bytes): `found` is the first start of an occurrence or the first stop
// byte, whichever comes first, or nullptr; then every start before
// `reached` holds none: last + 1 at the end, or the start after the
// candidate where it gave up. `spent` is what its failed candidates cost.
struct filter_result {
    const char* found;
    const char* reached;
    long long spent;
};
