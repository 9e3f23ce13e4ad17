// The kernels for x86, by what the processor has: AVX-512 (F and BW), AVX2,
// or SSE2, which every x86-64 processor has.

#include "linesift/byte_scan_x86.h"
#include "linesift/kernels.h"
#include "linesift/processor_x86.h"
#include "linesift/search_x86.h"

kernel_set best_kernels()
{
    const x86_processor& processor = this_x86_processor();
    if (processor.avx512)
        return {find_any_byte_avx512, copy_to_any_byte_avx512, find_byte_from_end_avx512, count_line_chunks_avx512,
                filter_bytes_avx512};
    if (processor.avx2)
        return {find_any_byte_sse2, copy_to_any_byte_sse2, find_byte_from_end_sse2, count_line_chunks_avx2,
                filter_bytes_avx2};
    return {find_any_byte_sse2, copy_to_any_byte_sse2, find_byte_from_end_sse2, count_line_chunks_sse2,
            filter_bytes_sse2};
}
