#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

// Writes all of data to fd, going on after short and interrupted writes.
// Returns 0, or the error number of the write that failed.
inline int write_all(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Non-blocking, as whoever shares the descriptor set it:
                // wait for room (or the reader's end) as a blocking write
                // does.
                pollfd ready = {fd, POLLOUT, 0};
                if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return written < 0 ? errno : EIO;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}
