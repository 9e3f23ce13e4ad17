// The kernels for AArch64: Advanced SIMD, which every AArch64 processor has
// (the last byte is looked for the plain way).

#include "linesift/byte_scan.h"
#include "linesift/byte_scan_arm64.h"
#include "linesift/kernels.h"
#include "linesift/search_arm64.h"

kernel_set best_kernels()
{
    return {find_any_byte_neon, copy_to_any_byte_neon, find_byte_from_end_plain, count_line_chunks_neon,
            filter_bytes_neon};
}
