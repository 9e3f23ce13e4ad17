#include "platform/streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/report_line.h"
#include "platform/write_all_posix.h"

namespace {

constexpr std::size_t stream_buffer_size = 4096;

// Static, not on the entry function's stack: the streams are flushed after
// main has returned.
char output_buffer[stream_buffer_size];
char error_buffer[stream_buffer_size];

// write_output()'s buffer: what it holds is raw_output[0, raw_length).
constexpr std::size_t raw_output_size = 128 * 1024;
char raw_output[raw_output_size];
std::size_t raw_length = 0;
bool raw_unbuffered = false;

void set_up(FILE* stream, int fd, char* buffer)
{
    if (isatty(fd))
        std::setvbuf(stream, nullptr, _IONBF, 0);
    else
        std::setvbuf(stream, buffer, _IOFBF, stream_buffer_size);
}

} // namespace

void set_up_standard_streams()
{
    set_up(stdout, STDOUT_FILENO, output_buffer);
    set_up(stderr, STDERR_FILENO, error_buffer);
    raw_unbuffered = isatty(STDOUT_FILENO);
}

void write_message(standard_stream stream, std::initializer_list<const char*> parts)
{
    FILE* target = stream == standard_stream::output ? stdout : stderr;
    for (const char* part : parts)
        std::fputs(part, target);
}

int write_output(const char* data, std::size_t length)
{
    if (raw_unbuffered)
        return write_all(STDOUT_FILENO, data, length);
    if (length > raw_output_size - raw_length) {
        if (const int error = flush_output())
            return error;
        if (length >= raw_output_size)
            return write_all(STDOUT_FILENO, data, length);
    }
    std::memcpy(raw_output + raw_length, data, length);
    raw_length += length;
    return 0;
}

int flush_output()
{
    const std::size_t length = raw_length;
    raw_length = 0;
    return write_all(STDOUT_FILENO, raw_output, length);
}

void write_error_report(const char* label, int error_number)
{
    char line[512];
    const std::size_t length = format_report_line(line, sizeof line, label, error_number);

    write_all(STDERR_FILENO, line, length);
}
