// The kernels of a processor without its own: the plain ones.

#include "linesift/byte_scan.h"
#include "linesift/kernels.h"
#include "linesift/search_plain.h"

kernel_set best_kernels()
{
    return {find_any_byte_plain, copy_to_any_byte_plain, find_byte_from_end_plain, count_line_chunks_plain,
            filter_bytes_plain};
}
