#include "platform/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
