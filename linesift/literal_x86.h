#pragma once

#include "linesift/literal_search.h"

// The searches that best_rare_pair_search() chooses from on x86-64, by
// whether the processor has AVX-512 (F and BW) or AVX2;
// callable alone so that each can be tested.
const char* find_rare_pair_sse2(const literal_finder& literal, const char* begin, const char* last, char stop);
const char* find_rare_pair_avx2(const literal_finder& literal, const char* begin, const char* last,
                                char stop); // needs AVX2
const char* find_rare_pair_avx512(const literal_finder& literal, const char* begin, const char* last,
                                  char stop); // needs AVX-512
