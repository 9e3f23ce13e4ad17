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
    if (occurrence == no_occurrence)
        return chunk_matches(chunk, literal.text);
    return occurrence + literal.length <= length;
}
