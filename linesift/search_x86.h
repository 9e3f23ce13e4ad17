#pragma once

#include "linesift/search_kernel.h"

// The filter kernels for x86: 16 starts a step with SSE2, 32 with AVX2, 64
// with AVX-512 (F and BW); callable alone so that each can be tested.
filter_result filter_bytes_sse2(const byte_filter& filter, const char* begin, const char* last, char stop);
filter_result filter_bytes_avx2(const byte_filter& filter, const char* begin, const char* last,
                                    char stop); // needs AVX2
filter_result filter_bytes_avx512(const byte_filter& filter, const char* begin, const char* last,
                                      char stop); // needs AVX-512
