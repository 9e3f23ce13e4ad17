#include "platform/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pipe's writer is held up whenever the pipe is full, and the default of
// 64 KiB fills between two reads: a larger pipe lets both run. The reading
// end may grow it up to pipe-max-size; where that is refused, the pipe
// simply stays as it is.
constexpr int wanted_pipe_size = 1024 * 1024;

void grow_pipe(int fd)
{
    if (fcntl(fd, F_SETPIPE_SZ, wanted_pipe_size) >= 0)
        return;
    char text[32] = {};
    const int limits = open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC);
    if (limits < 0)
        return;
    const ssize_t got = read(limits, text, sizeof text - 1);
    close(limits);
    long most = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        most = most * 10 + (text[i] - '0');
    if (most > 0 && most < wanted_pipe_size)
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(most));
}

} // namespace

int open_input_file(const char* name, input_file* out)
{
    const int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    if (S_ISDIR(status.st_mode)) {
        close(fd);
        return EACCES;
    }
    if (S_ISFIFO(status.st_mode))
        grow_pipe(fd);
    out->handle = fd;
    out->is_device = S_ISCHR(status.st_mode);
    out->is_regular = S_ISREG(status.st_mode);
    return 0;
}

long long read_input_file(const input_file& file, char* buffer, std::size_t size, int* error)
{
    const int fd = static_cast<int>(file.handle);
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Non-blocking, as whoever shares the descriptor set it: wait
            // for bytes (or the writer's end) as a blocking read does.
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        *error = errno;
        return -1;
    }
}

bool seek_input_file(const input_file& file, long long offset)
{
    return lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

long long input_file_size(const input_file& file)
{
    struct stat status;
    if (!file.is_regular || fstat(static_cast<int>(file.handle), &status) != 0)
        return -1;
    return status.st_size;
}

long long input_hole_from(const input_file& file, long long offset)
{
    // A file whose blocks cover its size has no hole, and is not searched:
    // tmpfs finds a hole by looking at every page before it.
    struct stat status;
    if (!file.is_regular || fstat(static_cast<int>(file.handle), &status) != 0)
        return -1;
    if (status.st_blocks * 512 >= status.st_size)
        return status.st_size;
    const off_t hole = lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_HOLE);
    return hole < 0 ? -1 : hole;
}

bool input_is_output(const input_file& file)
{
    // With stdout closed, the file may have been given its number.
    struct stat output;
    struct stat input;
    return file.handle != STDOUT_FILENO && fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) &&
           fstat(static_cast<int>(file.handle), &input) == 0 && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}
