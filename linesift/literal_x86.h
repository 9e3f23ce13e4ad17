#pragma once

#include "linesift/literal_search.h"

// The searches that best_rare_pair_search() and find_either_byte() choose
// from on x86-64, by whether the processor has AVX-512 (F and BW) or AVX2;
// callable alone so that each can be tested.
const char* find_rare_pair_sse2(const literal_finder& literal, const char* begin, const char* last, char stop);
const char* find_rare_pair_avx2(const literal_finder& literal, const char* begin, const char* last,
                                char stop); // needs AVX2
const char* find_rare_pair_avx512(const literal_finder& literal, const char* begin, const char* last,
                                  char stop); // needs AVX-512
const char* find_either_byte_sse2(const char* begin, const char* end, char a, char b);
const char* find_either_byte_avx512(const char* begin, const char* end, char a, char b); // needs AVX-512
long long count_line_chunks_avx512(const char* text, std::size_t length, std::size_t cut); // needs AVX-512, cut >= 64
