#include "platform/streams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/detail/output_buffer.h"
#include "platform/detail/report_line.h"
#include "platform/detail/write_all_posix.h"

namespace {

constexpr std::size_t stream_buffer_size = 4096;

// Static, not on the entry function's stack: the streams are flushed after
// main has returned.
char stdout_buffer[stream_buffer_size];
char stderr_buffer[stream_buffer_size];

// write_output()'s buffer, larger than the stream's.
output_buffer<128 * 1024> raw_output;

int write_stdout(const char* data, std::size_t length) { return write_all(STDOUT_FILENO, data, length); }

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
    set_up(stdout, STDOUT_FILENO, stdout_buffer);
    set_up(stderr, STDERR_FILENO, stderr_buffer);
    raw_output.pass_through = isatty(STDOUT_FILENO);
}

void ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}

void write_message(standard_stream stream, std::initializer_list<const char*> parts)
{
    FILE* target = stream == standard_stream::output ? stdout : stderr;
    for (const char* part : parts)
        std::fputs(part, target);
}

int write_output(const char* data, std::size_t length)
{
    return write_buffered(raw_output, data, length, write_stdout);
}

int flush_output()
{
    return flush_buffered(raw_output, write_stdout);
}

void write_report(const char* label, const char* text)
{
    char line[512];
    const std::size_t length = format_report_line(line, sizeof line, label, text);

    write_all(STDERR_FILENO, line, length);
}
