#include "platform/detail/zero_pages.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// 64-bit processors but s390x: mmap takes its six arguments, the offset in
// bytes.
bool map_zero_pages(std::uintptr_t page, std::size_t length)
{
    const long mapped = syscall(SYS_mmap, page, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return mapped == static_cast<long>(page);
}
