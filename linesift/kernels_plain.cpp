// The kernels of a processor without its own: the plain ones.

#include "linesift/byte_scan.h"
#include "linesift/kernels.h"
#include "linesift/search_plain.h"

namespace {
// TEMPORARY until the counters take (begin, end, cut).
long long count_plain(const char* begin, const char* end, std::size_t cut)
{
    return count_line_chunks_plain(begin, static_cast<std::size_t>(end - begin), cut);
}
} // namespace

kernel_set best_kernels()
{
    return {find_any_byte_plain, copy_to_any_byte_plain, find_byte_from_end_plain, count_plain,
            filter_bytes_plain};
}
