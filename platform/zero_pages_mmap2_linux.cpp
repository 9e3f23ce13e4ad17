#include "platform/detail/zero_pages.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// 32-bit processors: mmap2 takes the offset in pages of 4 KiB (armhf has no
// other; i386's mmap takes an argument block).
bool map_zero_pages(std::uintptr_t page, std::size_t length)
{
    const long mapped = syscall(SYS_mmap2, page, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return mapped == static_cast<long>(page);
}
