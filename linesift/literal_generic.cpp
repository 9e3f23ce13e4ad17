// The rare-pair search for any processor: memchr on the literal's rarest
// byte, then its second rarest, then a full comparison of each candidate.
// Where the rarest byte proves common, the substring search takes over.

#include <cstring>

#include "linesift/literal_search.h"
#include "platform/byte_search.h"

namespace {

// The least text looked through for the stop byte at a time.
constexpr std::size_t least_stop_scan = 256;

// Where one search has seen this many candidates fail, one per fewer than
// so many bytes, the rest of it goes to find_bytes: a memchr stop per
// candidate costs more than a substring search where the rarest byte is
// in every line (a '-' of the dates, say). A search that finds an
// occurrence soon, or whose candidates are far apart, keeps to memchr.
constexpr std::size_t tolerated_false_candidates = 16;
constexpr std::size_t bytes_per_false_candidate = 256;

const char* find_by_memchr(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    const char* limit = last + 1; // no occurrence starts here or later
    const std::size_t first = literal.rare_offsets[0];
    const std::size_t second = literal.rare_offsets[1];
    // No stop byte lies in [begin, clear). The stop byte is looked for
    // ahead of the candidates, in spans that double, not once per
    // candidate: a memchr per candidate would double the calls where the
    // rarest byte is common, and a scan of the whole rest of the text
    // would be made once per occurrence, as callers ask again after each.
    // The spans stay within twice what the search has passed over, plus
    // the least span.
    const char* clear = begin;
    std::size_t false_candidates = 0;
    for (const char* p = begin;;) {
        if (false_candidates >= tolerated_false_candidates &&
            static_cast<std::size_t>(p - begin) < false_candidates * bytes_per_false_candidate) {
            const char* found = find_bytes(p, static_cast<std::size_t>(limit - p) + literal.length - 1,
                                           literal.text, literal.length);
            const char* before = found != nullptr ? found : limit;
            const void* stopped =
                clear < before ? std::memchr(clear, stop, static_cast<std::size_t>(before - clear)) : nullptr;
            return stopped != nullptr ? static_cast<const char*>(stopped) : found;
        }
        const void* rare = std::memchr(p + first, literal.text[first], static_cast<std::size_t>(limit - p));
        const char* candidate = rare != nullptr ? static_cast<const char*>(rare) - first : nullptr;
        const char* scanned = candidate != nullptr ? candidate + 1 : limit; // a stop here would come first
        if (scanned > clear) {
            const std::size_t passed = static_cast<std::size_t>(scanned - begin);
            const std::size_t span = passed > least_stop_scan ? passed : least_stop_scan;
            // At least to scanned, as span >= scanned - clear.
            const char* ahead = static_cast<std::size_t>(limit - clear) > span ? clear + span : limit;
            const void* stopped = std::memchr(clear, stop, static_cast<std::size_t>(ahead - clear));
            if (stopped != nullptr && static_cast<const char*>(stopped) < scanned)
                return static_cast<const char*>(stopped);
            // A stop byte past the candidate: everything before it is clear.
            clear = stopped != nullptr ? static_cast<const char*>(stopped) : ahead;
        }
        if (candidate == nullptr)
            return nullptr;
        if (candidate[second] == literal.text[second] && literal_at(literal, candidate))
            return candidate;
        ++false_candidates;
        p = candidate + 1;
    }
}

} // namespace

rare_pair_search best_rare_pair_search()
{
    return find_by_memchr;
}
