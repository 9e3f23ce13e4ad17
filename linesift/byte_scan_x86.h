#pragma once

#include <cstddef>

// The byte scans that kernels_x86.cpp chooses from, by whether the processor
// has AVX-512 (and, for the chunk count, AVX2); callable alone so that each
// can be tested.
const char* find_any_byte_sse2(const char* begin, const char* end, char a, char b, char c);
const char* find_any_byte_avx512(const char* begin, const char* end, char a, char b, char c); // needs AVX-512
std::size_t copy_to_any_byte_sse2(char* out, const char* begin, const char* end, char a, char b, char c);
std::size_t copy_to_any_byte_avx512(char* out, const char* begin, const char* end, char a, char b,
                                    char c); // needs AVX-512
const char* find_byte_from_end_sse2(const char* begin, const char* end, char c);
const char* find_byte_from_end_avx512(const char* begin, const char* end, char c); // needs AVX-512
// A cut shorter than a counter's step goes to the next narrower one.
long long count_line_chunks_sse2(const char* begin, const char* end, std::size_t cut);
long long count_line_chunks_avx2(const char* begin, const char* end, std::size_t cut); // needs AVX2
long long count_line_chunks_avx512(const char* begin, const char* end, std::size_t cut); // needs AVX-512
