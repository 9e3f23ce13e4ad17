#pragma once

#include "linesift/search_kernel.h"

// The filter kernel for AArch64, 16 starts a step with Advanced SIMD.
filter_result filter_bytes_neon(const byte_filter& filter, const char* begin, const char* last, char stop);
