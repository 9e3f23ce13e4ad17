#pragma once

#include <cstddef>

// The byte scans that kernels_arm64.cpp takes, with Advanced SIMD, which
// every AArch64 processor has; callable alone so that each can be tested.
const char* find_any_byte_neon(const char* begin, const char* end, char a, char b, char c);
std::size_t copy_to_any_byte_neon(char* out, const char* begin, const char* end, char a, char b, char c);
long long count_line_chunks_neon(const char* begin, const char* end, std::size_t cut);
