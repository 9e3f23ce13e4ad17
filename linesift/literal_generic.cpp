// The rare-pair search for any processor: memchr on the literal's rarest
// byte, then a full comparison of each candidate.

#include <cstring>

#include "linesift/literal_search.h"

namespace {

const char* find_by_memchr(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    const std::size_t starts = static_cast<std::size_t>(last - begin) + 1;
    const char* stopped = static_cast<const char*>(std::memchr(begin, stop, starts));
    const char* limit = stopped != nullptr ? stopped : last + 1; // no occurrence starts here or later
    const std::size_t offset = literal.rare_offsets[0];
    for (const char* p = begin; p < limit;) {
        const void* rare = std::memchr(p + offset, literal.text[offset], static_cast<std::size_t>(limit - p));
        if (rare == nullptr)
            break;
        const char* candidate = static_cast<const char*>(rare) - offset;
        if (std::memcmp(candidate, literal.text, literal.length) == 0)
            return candidate;
        p = candidate + 1;
    }
    return stopped;
}

} // namespace

rare_pair_search best_rare_pair_search()
{
    return find_by_memchr;
}
