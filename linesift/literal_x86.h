#pragma once

#include "linesift/literal_search.h"

// The two searches that best_rare_pair_search() chooses from on x86-64, by
// whether the processor has AVX2; callable alone so that both can be tested.
const char* find_rare_pair_sse2(const literal_finder& literal, const char* begin, const char* last);
const char* find_rare_pair_avx2(const literal_finder& literal, const char* begin, const char* last); // needs AVX2
