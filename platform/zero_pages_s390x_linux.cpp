#include "platform/detail/zero_pages.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// s390x: mmap takes one argument, a block of the six.
bool map_zero_pages(std::uintptr_t page, std::size_t length)
{
    unsigned long arguments[6] = {page, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                  static_cast<unsigned long>(-1L), 0};
    const long mapped = syscall(SYS_mmap, arguments);
    return mapped == static_cast<long>(page);
}
