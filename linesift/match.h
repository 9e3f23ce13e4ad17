#pragma once

#include <cstddef>

#include "linesift/literal.h"

// Whether the chunk, up to its first NUL, holds expr, compared byte for byte.
// An empty expr matches every chunk that does not begin with a NUL.
bool chunk_matches(const char* chunk, const char* expr);

// chunk_matches() for a chunk of `length` characters before its first NUL,
// given `occurrence`, the place in it of the literal's first occurrence from
// its start, as skip_to_candidate() found it, or no_occurrence. An
// occurrence that the chunk holds where it was found decides at once; any
// other chunk is tested in full, as the file may have changed between the
// search and the copy.
bool chunk_matches_from(const char* chunk, std::size_t length, const literal_finder& literal,
                        std::size_t occurrence);
