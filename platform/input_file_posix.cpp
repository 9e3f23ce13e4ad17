#include "platform/input_file.h"

#include <cerrno>
#include <fcntl.h>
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
    return 0;
}

long long read_input_file(const input_file& file, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(static_cast<int>(file.handle), buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}
