#pragma once

#include <cstddef>

#include "linesift/search_kernel.h"

// The processor's kernels: the byte scans and the literal search's filter.
// Each processor's kernels_*.cpp says which it has; the choice is made
// once, at the first call of kernels(), and every scan and search goes
// through it.
struct kernel_set {
    // The first byte in [begin, end) that is a, b or c, or nullptr.
    const char* (*find_any_byte)(const char* begin, const char* end, char a, char b, char c);
    // Copies [begin, end) to out up to the first byte that is a, b or c, in
    // the pass that looks for it; returns the count copied.
    std::size_t (*copy_to_any_byte)(char* out, const char* begin, const char* end, char a, char b, char c);
    // The last byte in [begin, end) that is c, or nullptr.
    const char* (*find_byte_from_end)(const char* begin, const char* end, char c);
    // The chunks of at most cut characters (cut >= 1) that [begin, end), whole
    // lines each ending in an LF, cuts into.
    long long (*count_line_chunks)(const char* begin, const char* end, std::size_t cut);
    // The literal search's filter (search_kernel.h).
    filter_result (*filter_bytes)(const byte_filter& filter, const char* begin, const char* last, char stop);
};

// The best kernels of the processor running.
kernel_set best_kernels();

// The kernels chosen, at the first call, by best_kernels().
const kernel_set& kernels();
