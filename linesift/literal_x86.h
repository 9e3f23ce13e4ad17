#pragma once

#include "linesift/literal.h"

// The two forms that find_literal() chooses from on x86-64, by whether the
// processor has AVX2; callable alone so that both can be tested.
const char* find_literal_sse2(const literal_finder& literal, const char* begin, const char* end);
const char* find_literal_avx2(const literal_finder& literal, const char* begin, const char* end); // needs AVX2
