#pragma once

#include <cstddef>

// A search the C library has on some systems and not on others.

// The first occurrence of needle[0, needle_length) in text[0, length), or
// nullptr; an empty needle is found at text. Takes time linear in
// length + needle_length, whatever the bytes.
const char* find_bytes(const char* text, std::size_t length, const char* needle, std::size_t needle_length);
