#include "platform/detail/move_linux.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace move_detail {
namespace {

constexpr off_t largest_offset = std::numeric_limits<off_t>::max();

// The blocks of the copies and comparisons made by reads and writes: not on
// the stack, which a small stack limit (ulimit -s) would make the move die
// of.
constexpr std::size_t block_size = 256 * 1024;
char source_block[block_size];
char copy_block[block_size];

// How a copy moves its bytes: the fastest way that works here is kept for
// the rest of the copy.
enum class copy_way { copy_file_range, sendfile, read_write };

// One call of a way of copying in the kernel, from offset towards end in
// both files. Returns the count copied, 0 at the source's end, or -1.
ssize_t copy_in_kernel(copy_way way, int source, int target, off_t offset, off_t end)
{
    // At most 1 GiB a call, which any size_t holds.
    constexpr off_t most = 1 << 30;
    const std::size_t length = static_cast<std::size_t>(end - offset < most ? end - offset : most);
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

// The length of the block at offset, no further than end.
std::size_t block_at(off_t offset, off_t end)
{
    return end - offset < static_cast<off_t>(block_size) ? static_cast<std::size_t>(end - offset) : block_size;
}

// Reads up to length bytes at offset, going on after interrupted reads.
// Returns the count read (0 at the end), or -1.
ssize_t read_at(int fd, char* block, std::size_t length, off_t offset)
{
    for (;;) {
        const ssize_t got = pread(fd, block, length, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Writes all of block at offset. Returns 0 or the error number.
int write_at(int fd, const char* block, std::size_t length, off_t offset)
{
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = pwrite(fd, block + done, length - done, offset + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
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
    while (*offset < end) {
        const ssize_t got = read_at(source, source_block, block_at(*offset, end), *offset);
        if (got <= 0)
            return got < 0 ? errno : 0;
        if (const int error = write_at(target, source_block, static_cast<std::size_t>(got), *offset))
            return error;
        *offset += got;
    }
    return 0;
}

// Where the next data of fd lies at or after offset, end where there is
// none before it; offset itself where holes are not known.
off_t next_data(int fd, off_t offset, off_t end)
{
    const off_t data = lseek(fd, offset, SEEK_DATA);
    if (data >= 0)
        return data < end ? data : end;
    return errno == ENXIO ? end : offset;
}

} // namespace

bool unsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV || error == EINVAL;
}

int copy_to_end(int source, int target, off_t* offset)
{
    copy_way reads = copy_way::read_write;
    for (;;) {
        // A file removed from a FUSE file system may have no attributes left.
        struct stat status;
        if (fstat(source, &status) == 0 && status.st_size > *offset)
            return copy_range(source, target, offset, status.st_size, &reads);
        // Nothing lies past the largest offset, where a block would overflow.
        const off_t end = *offset + (largest_offset - *offset < static_cast<off_t>(block_size)
                                         ? largest_offset - *offset
                                         : static_cast<off_t>(block_size));
        if (end == *offset)
            return 0;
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
    return set_copy_size(target, offset);
}

int set_copy_size(int target, off_t size)
{
    // A hole at the end is made by the size alone. A file system may refuse
    // to set the size a file already has.
    struct stat written;
    if (fstat(target, &written) != 0)
        return errno;
    if (written.st_size != size && ftruncate(target, size) != 0)
        return errno;
    return 0;
}

int check_not_cut(int source, off_t copied)
{
    if (copied == 0)
        return 0;
    char last;
    const ssize_t got = read_at(source, &last, 1, copied - 1);
    return got == 1 ? 0 : got == 0 ? EBUSY : errno;
}

int compare_copy(int source, int target, off_t copied)
{
    off_t offset = 0;
    while (offset < copied) {
        // Where both are holes, both read as zeros.
        const off_t in_source = next_data(source, offset, copied);
        const off_t in_copy = next_data(target, offset, copied);
        offset = in_source < in_copy ? in_source : in_copy;
        if (offset == copied)
            break;
        const std::size_t length = block_at(offset, copied);
        const ssize_t got = read_at(source, source_block, length, offset);
        if (got < 0)
            return errno;
        const ssize_t had = read_at(target, copy_block, length, offset);
        if (had < 0)
            return errno;
        if (static_cast<std::size_t>(got) != length || static_cast<std::size_t>(had) != length ||
            std::memcmp(source_block, copy_block, length) != 0)
            return EBUSY;
        offset += static_cast<off_t>(length);
    }
    // Past its end a file reads as a hole too.
    return check_not_cut(source, copied);
}

} // namespace move_detail
