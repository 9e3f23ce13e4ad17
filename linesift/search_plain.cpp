// The filter for any processor: memchr on the literal's rarest byte, then
// its other two, then the compare.

#include "linesift/search_plain.h"

#include <cstring>

namespace {

// The least text looked through for the stop byte at a time.
constexpr std::size_t least_stop_scan = 256;

// What a call of memchr costs beyond a failed candidate's compare, in
// bytes compared: where the rarest byte is common, a call per candidate
// costs more than the linear search.
constexpr long long call_cost = 8;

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
    for (const char* p = begin;;) {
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
