#include "platform/streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/error_text.h"

namespace {

constexpr std::size_t stream_buffer_size = 4096;

// Static, not on the entry function's stack: the streams are flushed after
// main has returned.
char output_buffer[stream_buffer_size];
char error_buffer[stream_buffer_size];

void set_up(FILE* stream, int fd, char* buffer)
{
    if (isatty(fd))
        std::setvbuf(stream, nullptr, _IONBF, 0);
    else
        std::setvbuf(stream, buffer, _IOFBF, stream_buffer_size);
}

// Appends text to line at *length, cutting it where the line is full.
void append(char* line, std::size_t size, std::size_t* length, const char* text)
{
    while (*text != '\0' && *length + 1 < size)
        line[(*length)++] = *text++;
}

} // namespace

void set_up_standard_streams()
{
    set_up(stdout, STDOUT_FILENO, output_buffer);
    set_up(stderr, STDERR_FILENO, error_buffer);
}

int write_output(const char* data, std::size_t length)
{
    errno = 0;
    if (length > 0 && std::fwrite(data, 1, length, stdout) != length)
        return errno != 0 ? errno : EIO;
    return 0;
}

int flush_output()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return errno != 0 ? errno : EIO;
    return 0;
}

void write_error_report(const char* label, int error_number)
{
    char line[512];
    std::size_t length = 0;
    if (label[0] != '\0') {
        append(line, sizeof line, &length, label);
        append(line, sizeof line, &length, ": ");
    }
    append(line, sizeof line, &length, error_text(error_number));
    line[length++] = '\n';

    const char* next = line;
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, next, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        next += written;
        length -= static_cast<std::size_t>(written);
    }
}
