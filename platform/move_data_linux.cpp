#include "platform/detail/move_linux.h"

#include <cerrno>
#include <cstddef>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace move_detail {
namespace {

// How a copy moves its bytes: the fastest way that works here is kept for
// the rest of the copy.
enum class copy_way { copy_file_range, sendfile, read_write };

// One call of a way of copying in the kernel, from offset towards end in
// both files. Returns the count copied, 0 at the source's end, or -1.
ssize_t copy_in_kernel(copy_way way, int source, int target, off_t offset, off_t end)
{
    const std::size_t length = static_cast<std::size_t>(end - offset);
    off_t in = offset;
    if (way == copy_way::copy_file_range) {
        off_t out = offset;
        return copy_file_range(source, &in, target, &out, length, 0);
    }
    // sendfile writes where the target's file offset stands.
    if (lseek(target, offset, SEEK_SET) < 0)
        return -1;
    return sendfile(target, source, &in, length);
}

// Copies source[*offset, end) to the same place in target, or up to where
// the source ends first, and leaves *offset where the copy got to: in the
// kernel with copy_file_range, else with sendfile, else by reads and writes;
// a way is given up only on the errors that say it is not offered here.
// Returns 0 or the error number.
int copy_range(int source, int target, off_t* offset, off_t end, copy_way* way)
{
    while (*offset < end && *way != copy_way::read_write) {
        const ssize_t copied = copy_in_kernel(*way, source, target, *offset, end);
        if (copied > 0) {
            *offset += copied;
            continue;
        }
        if (copied == 0)
            return 0; // the source ends here
        if (errno == EINTR)
            continue;
        if (!unsupported(errno))
            return errno;
        *way = *way == copy_way::copy_file_range ? copy_way::sendfile : copy_way::read_write;
    }
    char block[256 * 1024];
    while (*offset < end) {
        const std::size_t wanted =
            end - *offset < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(end - *offset) : sizeof block;
        const ssize_t got = pread(source, block, wanted, *offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t written =
                pwrite(target, block + done, static_cast<std::size_t>(got) - done, *offset + static_cast<off_t>(done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += static_cast<std::size_t>(written);
        }
        *offset += got;
    }
    return 0;
}

} // namespace

bool unsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV || error == EINVAL;
}

int copy_to_end(int source, int target, off_t* offset)
{
    constexpr off_t block = 256 * 1024;
    copy_way reads = copy_way::read_write;
    for (;;) {
        // A file removed from a FUSE file system may have no attributes left.
        struct stat status;
        if (fstat(source, &status) == 0 && status.st_size > *offset)
            return copy_range(source, target, offset, status.st_size, &reads);
        const off_t end = *offset + block;
        if (const int error = copy_range(source, target, offset, end, &reads))
            return error;
        if (*offset < end)
            return 0;
    }
}

int copy_data(int source, int target, off_t* copied)
{
    struct stat status;
    if (fstat(source, &status) != 0)
        return errno;
    copy_way way = copy_way::copy_file_range;
    off_t offset = 0;
    while (offset < status.st_size) {
        off_t data = lseek(source, offset, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO && !unsupported(errno))
                return errno;
            // ENXIO: a hole up to the size; otherwise no hole is known.
            data = errno == ENXIO ? status.st_size : offset;
        }
        off_t hole = data < status.st_size ? lseek(source, data, SEEK_HOLE) : status.st_size;
        if (hole < 0 || hole > status.st_size)
            hole = status.st_size;
        offset = data;
        if (const int error = copy_range(source, target, &offset, hole, &way))
            return error;
        if (offset < hole)
            break; // the source ends before its old size
    }
    // Reading on finds the end: the kernel's ways may stop at the size.
    if (const int error = copy_to_end(source, target, &offset))
        return error;
    *copied = offset;
    // A hole at the end is made by the size alone. A file system may refuse
    // to set the size a file already has.
    struct stat written;
    if (fstat(target, &written) != 0)
        return errno;
    if (written.st_size != offset && ftruncate(target, offset) != 0)
        return errno;
    return 0;
}

int check_not_cut(int source, off_t copied)
{
    if (copied == 0)
        return 0;
    char last;
    for (;;) {
        const ssize_t got = pread(source, &last, 1, copied - 1);
        if (got == 1)
            return 0;
        if (got == 0)
            return EBUSY;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace move_detail
