// The rare-pair search for any processor: memchr on the literal's rarest
// byte, then its second rarest, then a full comparison of each candidate.

#include <cstring>

#include "linesift/literal_search.h"

namespace {

const char* find_by_memchr(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    const char* limit = last + 1; // no occurrence starts here or later
    const std::size_t first = literal.rare_offsets[0];
    const std::size_t second = literal.rare_offsets[1];
    for (const char* p = begin;;) {
        // Up to the next candidate (its first byte included), and no further,
        // for the stop byte too: a search past it would scan the rest of the
        // text once per candidate.
        const void* rare = std::memchr(p + first, literal.text[first], static_cast<std::size_t>(limit - p));
        const char* candidate = rare != nullptr ? static_cast<const char*>(rare) - first : nullptr;
        const char* scanned = candidate != nullptr ? candidate + 1 : limit;
        if (const void* stopped = std::memchr(p, stop, static_cast<std::size_t>(scanned - p)))
            return static_cast<const char*>(stopped);
        if (candidate == nullptr)
            return nullptr;
        if (candidate[second] == literal.text[second] && std::memcmp(candidate, literal.text, literal.length) == 0)
            return candidate;
        p = candidate + 1;
    }
}

} // namespace

rare_pair_search best_rare_pair_search()
{
    return find_by_memchr;
}
