/* Preloaded into a program under test to act as a file system that cannot
   rename without replacing: renameat2 with RENAME_NOREPLACE fails with
   EINVAL, as the kernel answers for such file systems. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, flags);
}
