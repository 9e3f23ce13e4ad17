// The kernels for x86, by what the processor has: AVX-512 (F and BW), AVX2,
// SSE2, which every x86-64 processor has, or on 32-bit x86 without it the
// plain ones. Built without SSE2, like the choice of the processor, where
// that is not given (32-bit x86).

#include "linesift/byte_scan.h"
#include "linesift/byte_scan_x86.h"
#include "linesift/kernels.h"
#include "linesift/processor_x86.h"
#include "linesift/search_plain.h"
#include "linesift/search_x86.h"

kernel_set best_kernels()
{
    const x86_processor& processor = this_x86_processor();
    if (!processor.sse2)
        return {find_any_byte_plain, copy_to_any_byte_plain, find_byte_from_end_plain, count_line_chunks_plain,
                filter_bytes_plain};
    if (processor.avx512)
        return {find_any_byte_avx512, copy_to_any_byte_avx512, find_byte_from_end_avx512, count_line_chunks_avx512,
                filter_bytes_avx512};
    if (processor.avx2)
        return {find_any_byte_sse2, copy_to_any_byte_sse2, find_byte_from_end_sse2, count_line_chunks_avx2,
                filter_bytes_avx2};
    return {find_any_byte_sse2, copy_to_any_byte_sse2, find_byte_from_end_sse2, count_line_chunks_sse2,
            filter_bytes_sse2};
}
