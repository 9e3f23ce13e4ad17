#pragma once

// Whether the chunk, up to its first NUL, holds expr, compared byte for byte.
// An empty expr matches every chunk that does not begin with a NUL.
bool chunk_matches(const char* chunk, const char* expr);
