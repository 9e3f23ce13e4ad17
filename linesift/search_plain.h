#pragma once

#include "linesift/search_kernel.h"

// The filter kernel for any processor: memchr, or eight starts a step in a
// machine word. The processors without one of their own use it; tests
// compare with it.
filter_result filter_bytes_plain(const byte_filter& filter, const char* begin, const char* last, char stop);
