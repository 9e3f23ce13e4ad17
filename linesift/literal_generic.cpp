// find_literal for any processor: memchr on the literal's rarest byte, then
// a full comparison of each candidate.

#include "linesift/literal.h"

#include <cstring>

const char* find_literal(const literal_finder& literal, const char* begin, const char* end)
{
    if (static_cast<std::size_t>(end - begin) < literal.length)
        return nullptr;
    const std::size_t offset = literal.rare_offsets[0];
    const char* last = end - literal.length;
    for (const char* p = begin; p <= last;) {
        const void* rare = std::memchr(p + offset, literal.text[offset], static_cast<std::size_t>(last - p) + 1);
        if (rare == nullptr)
            return nullptr;
        const char* candidate = static_cast<const char*>(rare) - offset;
        if (std::memcmp(candidate, literal.text, literal.length) == 0)
            return candidate;
        p = candidate + 1;
    }
    return nullptr;
}
