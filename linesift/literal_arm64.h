#pragma once

#include "linesift/literal_search.h"

// The search that best_rare_pair_search() gives on AArch64, with Advanced
// SIMD; callable alone so that it can be tested.
const char* find_rare_pair_neon(const literal_finder& literal, const char* begin, const char* last, char stop);
