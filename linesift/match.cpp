#include "linesift/match.h"

#include <cstring>

bool chunk_matches(const char* chunk, const char* expr)
{
    if (expr[0] == '\0')
        return chunk[0] != '\0';
    return std::strstr(chunk, expr) != nullptr;
}

bool chunk_matches_from(const char* chunk, std::size_t length, const literal_finder& literal,
                        std::size_t occurrence)
{
    // The file may have changed between the search and the copy: only what
    // the chunk holds decides.
    if (occurrence != no_occurrence && occurrence + literal.length <= length &&
        std::memcmp(chunk + occurrence, literal.text, literal.length) == 0)
        return true;
    return chunk_matches(chunk, literal.text);
}
