// The filter for any processor: memchr on the literal's rarest byte while
// its candidates are far apart, then the other two places and the compare;
// where they come close, eight starts a step in a machine word, as a call
// of memchr per candidate then costs more than the steps.

#include "linesift/search_plain.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The least text looked through for the stop byte at a time.
constexpr std::size_t least_stop_scan = 256;

// What a call of memchr costs beyond a failed candidate's compare, in
// bytes compared.
constexpr long long call_cost = 8;

// Where memchr's last hops_to_words candidates came within words_hop bytes
// of the one before each on average, the search turns to words for a
// stretch: a call of memchr costs about what the words cost over tens of
// bytes.
constexpr std::size_t words_hop = 64;
constexpr int hops_to_words = 16;

// The starts that words take before memchr is tried again: candidates come
// close in some stretches of a text (ids of hex digits in a log) and not in
// the rest.
constexpr std::size_t words_stretch = 16384;

constexpr std::uint64_t low_bits = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

// The eight bytes at p, p[0] in the lowest.
inline std::uint64_t load_word(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// A word of eight bytes c.
inline std::uint64_t repeated(char c)
{
    return low_bits * static_cast<unsigned char>(c);
}

// The high bit of every byte of x that is not zero, and no other: no carry
// runs from one byte to the next.
inline std::uint64_t bytes_nonzero(std::uint64_t x)
{
    return (((x & ~high_bits) + ~high_bits) | x) & high_bits;
}

// The high bit of every zero byte of x, in fewer steps than the exact
// test, and with more bits: a byte above (after) a zero byte may be marked
// too, by the borrow. It is zero exactly where no byte is zero.
inline std::uint64_t bytes_maybe_zero(std::uint64_t x)
{
    return (x - low_bits) & ~x & high_bits;
}

// The starts of [p, p + 8) that the high bits of candidates mark, some of
// which may not be (bytes_maybe_zero()): sets *out and returns true at an
// occurrence, or where the failed candidates have gone past the credit.
bool settle(const byte_filter& filter, const char* begin, const char* p, std::uint64_t candidates, long long& spent,
            long long& third_misses, filter_result* out)
{
    for (; candidates != 0; candidates &= candidates - 1) {
        const char* candidate = p + std::countr_zero(candidates) / 8;
        // The words' test of the third place may pass bytes it does not
        // hold; this one is exact.
        if (!third_holds(filter, candidate[filter.offsets[2]])) {
            ++third_misses;
            continue;
        }
        const std::size_t matched = matching_length(candidate, filter.literal, filter.length);
        if (matched == filter.length) {
            *out = {candidate, candidate, spent};
            return true;
        }
        spent += candidate_cost(matched);
    }
    if (over_credit(filter, spent, static_cast<std::size_t>(p + 8 - begin))) {
        *out = {nullptr, p + 8, spent};
        return true;
    }
    return false;
}

// How the words test the third place: not at all (settle() does), for one
// of its bytes (or both, where they differ: the bits they share), for any
// byte but one, or for neither of two.
enum class third_test { none, held, not_one, neither };

// The filter eight starts a step from p up to last, where no stop byte lies
// (the caller looks for it ahead): one form for each test of the third
// place, and for a second place that is the first's.
template <third_test test, bool one_place>
filter_result filter_in_words(const byte_filter& filter, const char* begin, const char* p, const char* last,
                              long long spent, long long& third_misses)
{
    const std::uint64_t first = repeated(filter.literal[filter.offsets[0]]);
    const std::uint64_t second = repeated(filter.literal[filter.offsets[1]]);
    const std::uint64_t third = repeated(filter.third[0]);
    const std::uint64_t also = repeated(filter.third[1]);
    // A byte that holds the bits the two share may be either.
    const std::uint64_t shared = ~(third ^ also);
    const std::uint64_t third_shared = third & shared;
    const std::size_t at_first = filter.offsets[0];
    const std::size_t at_second = filter.offsets[1];
    const std::size_t at_third = filter.offsets[2];
    filter_result out;
    // The candidates of the eight starts from q: a start's byte of the
    // places' differences, or-ed, is zero where each place holds its byte.
    auto candidates_at = [&](const char* q) {
        std::uint64_t differ = load_word(q + at_first) ^ first;
        if constexpr (!one_place)
            differ |= load_word(q + at_second) ^ second;
        if constexpr (test == third_test::none)
            return bytes_maybe_zero(differ);
        const std::uint64_t third_word = load_word(q + at_third);
        if constexpr (test == third_test::held)
            return bytes_maybe_zero(differ | ((third_word & shared) ^ third_shared));
        // A byte that must not be there is tested exactly.
        if constexpr (test == third_test::not_one)
            return bytes_maybe_zero(differ) & bytes_nonzero(third_word ^ third);
        return bytes_maybe_zero(differ) & bytes_nonzero(third_word ^ third) & bytes_nonzero(third_word ^ also);
    };
    // Each load reads eight bytes at q + offset, where q + 7 is at most
    // last: they end within the filter's span from last. Four words a step,
    // tested together.
    for (; last - p >= 31; p += 32) {
        const std::uint64_t words[4] = {candidates_at(p), candidates_at(p + 8), candidates_at(p + 16),
                                        candidates_at(p + 24)};
        if ((words[0] | words[1] | words[2] | words[3]) == 0)
            continue;
        for (int i = 0; i < 4; ++i) {
            if (words[i] != 0 && settle(filter, begin, p + 8 * i, words[i], spent, third_misses, &out))
                return out;
        }
    }
    for (; last - p >= 7; p += 8) {
        const std::uint64_t candidates = candidates_at(p);
        if (candidates != 0 && settle(filter, begin, p, candidates, spent, third_misses, &out))
            return out;
    }
    for (; p <= last; ++p) {
        if (p[at_first] != filter.literal[at_first] || p[at_second] != filter.literal[at_second] ||
            !third_holds(filter, p[at_third]))
            continue;
        const std::size_t matched = matching_length(p, filter.literal, filter.length);
        if (matched == filter.length)
            return {p, p, spent};
        spent += candidate_cost(matched);
        if (over_credit(filter, spent, static_cast<std::size_t>(p + 1 - begin)))
            return {nullptr, p + 1, spent};
    }
    return {nullptr, last + 1, spent};
}

// The words for a stretch, testing the third place in the literal only
// where test_third says (a load and a test a word, which pay where the
// first two places hold often without it).
filter_result filter_in_words_for(const byte_filter& filter, const char* begin, const char* p, const char* last,
                                  long long spent, bool test_third, long long& third_misses)
{
    const bool one_place = filter.offsets[0] == filter.offsets[1];
    if (filter.unlike && filter.third[0] == filter.third[1])
        return one_place ? filter_in_words<third_test::not_one, true>(filter, begin, p, last, spent, third_misses)
                         : filter_in_words<third_test::not_one, false>(filter, begin, p, last, spent, third_misses);
    if (filter.unlike)
        return one_place ? filter_in_words<third_test::neither, true>(filter, begin, p, last, spent, third_misses)
                         : filter_in_words<third_test::neither, false>(filter, begin, p, last, spent, third_misses);
    if (!test_third)
        return one_place ? filter_in_words<third_test::none, true>(filter, begin, p, last, spent, third_misses)
                         : filter_in_words<third_test::none, false>(filter, begin, p, last, spent, third_misses);
    return one_place ? filter_in_words<third_test::held, true>(filter, begin, p, last, spent, third_misses)
                     : filter_in_words<third_test::held, false>(filter, begin, p, last, spent, third_misses);
}

} // namespace

filter_result filter_bytes_plain(const byte_filter& filter, const char* begin, const char* last, char stop)
{
    const char* limit = last + 1; // no occurrence starts here or later
    const std::size_t first = filter.offsets[0];
    const std::size_t second = filter.offsets[1];
    const std::size_t third = filter.offsets[2];
    // No stop byte lies in [begin, clear). The stop byte is looked for ahead
    // of the candidates, in spans that double within twice what the search
    // has passed over (plus the least span): a memchr per candidate would
    // double the calls where the rarest byte is common, and a scan of the
    // whole rest of the text would be made once per occurrence, as callers
    // ask again after each.
    const char* clear = begin;
    long long spent = 0;
    int hops = 0;
    const char* hops_from = begin;
    bool close = false;
    // Past the literal the third place is the one that decides, and costs
    // no more than the others.
    bool test_third = filter.offsets[2] >= filter.length;
    for (const char* p = begin;;) {
        if (close) {
            // The words take up to words_stretch starts, and no more than the
            // search has passed over (plus the least span), since the stop
            // byte is looked for ahead over all of them. p is at most limit,
            // one past last.
            const std::size_t passed = static_cast<std::size_t>(p - begin);
            const std::size_t span = passed > least_stop_scan ? passed : least_stop_scan;
            const std::size_t starts = span < words_stretch ? span : words_stretch;
            const char* stretch_last = static_cast<std::size_t>(limit - p) <= starts ? last : p + starts - 1;
            // The words look for no stop byte: they end before the first.
            if (clear <= stretch_last) {
                const void* stopped = std::memchr(clear, stop, static_cast<std::size_t>(stretch_last + 1 - clear));
                clear = stopped != nullptr ? static_cast<const char*>(stopped) : stretch_last + 1;
            }
            const bool stop_ahead = clear <= stretch_last; // and at clear
            const char* words_end = stop_ahead ? clear : stretch_last + 1;
            if (words_end > p) {
                long long third_misses = 0;
                const filter_result result =
                    filter_in_words_for(filter, begin, p, words_end - 1, spent, test_third, third_misses);
                // The third place turns out to rule out one start in 64.
                test_third = test_third || third_misses * 64 > words_end - p;
                // Found, or given up.
                if (result.found != nullptr || result.reached < words_end)
                    return result;
                spent = result.spent;
            }
            if (stop_ahead)
                return {clear, clear, spent};
            if (stretch_last == last)
                return {nullptr, limit, spent};
            p = stretch_last + 1;
            // After a whole stretch memchr is tried again.
            if (starts == words_stretch) {
                close = false;
                hops = 0;
                hops_from = p;
            }
            continue;
        }
        const void* rare = std::memchr(p + first, filter.literal[first], static_cast<std::size_t>(limit - p));
        const char* candidate = rare != nullptr ? static_cast<const char*>(rare) - first : nullptr;
        const char* scanned = candidate != nullptr ? candidate + 1 : limit; // a stop here would come first
        if (scanned > clear) {
            const std::size_t passed = static_cast<std::size_t>(scanned - begin);
            const std::size_t span = passed > least_stop_scan ? passed : least_stop_scan;
            // At least to scanned, as span >= scanned - clear.
            const char* ahead = static_cast<std::size_t>(limit - clear) > span ? clear + span : limit;
            const void* stopped = std::memchr(clear, stop, static_cast<std::size_t>(ahead - clear));
            if (stopped != nullptr && static_cast<const char*>(stopped) < scanned)
                return {static_cast<const char*>(stopped), static_cast<const char*>(stopped), spent};
            // A stop byte past the candidate: everything before it is clear.
            clear = stopped != nullptr ? static_cast<const char*>(stopped) : ahead;
        }
        if (candidate == nullptr)
            return {nullptr, limit, spent};
        if (++hops == hops_to_words) {
            close = static_cast<std::size_t>(candidate - hops_from) < hops_to_words * words_hop;
            hops = 0;
            hops_from = candidate;
        }
        if (candidate[second] == filter.literal[second] && third_holds(filter, candidate[third])) {
            const std::size_t matched = matching_length(candidate, filter.literal, filter.length);
            if (matched == filter.length)
                return {candidate, candidate, spent};
            spent += candidate_cost(matched) + call_cost;
        } else {
            spent += failed_candidate_cost + call_cost;
        }
        p = candidate + 1;
        if (over_credit(filter, spent, static_cast<std::size_t>(p - begin)))
            return {nullptr, p, spent};
    }
}
