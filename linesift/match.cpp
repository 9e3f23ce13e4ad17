/*
 * Searches by strstr, which alone would find an empty expr anywhere.
 */
#include "linesift/match.h"

#include <cstring>

bool chunk_matches(const char* chunk, const char* expr)
{
    if (expr[0] == '\0')
        return chunk[0] != '\0';
    return std::strstr(chunk, expr) != nullptr;
}
