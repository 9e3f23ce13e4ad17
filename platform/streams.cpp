#include "platform/streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/detail/error_text.h"
#include "platform/detail/output_buffer.h"
#include "platform/detail/report_line.h"
#include "platform/detail/system_streams.h"

// The C library's streams are not used: how its buffered calls flush differs
// between runtimes (Wine's fprintf flushes at once, its fputs does not), and
// the order of messages and error reports must not depend on that.

namespace {

// The messages of a standard stream. On a terminal nothing is held;
// otherwise the buffer holds the text not yet written, as write_message()
// was given it. Static, not on the entry function's stack: they are written
// out after main has returned.
output_buffer<4096> message_buffers[2]; // standard_stream::output, standard_stream::error

// write_output()'s buffer, larger than the stream's, in the system's text
// form.
output_buffer<128 * 1024> raw_output;

output_buffer<4096>& buffer_of(standard_stream stream)
{
    return message_buffers[stream == standard_stream::output ? 0 : 1];
}

// write_stream() to one stream, for its buffer.
auto writer_of(standard_stream stream)
{
    return [stream](const char* data, std::size_t length) { return write_stream(stream, data, length); };
}

int write_stdout(const char* data, std::size_t length) { return write_stream(standard_stream::output, data, length); }

// For write_output()'s buffer, which holds its bytes as they are to go out.
int write_stdout_as_is(const char* data, std::size_t length)
{
    return write_stream_as_is(standard_stream::output, data, length);
}

// What is held goes out at exit: write_output()'s bytes, then the messages
// of stderr and of stdout.
void flush_at_exit()
{
    flush_output();
    for (standard_stream stream : {standard_stream::error, standard_stream::output})
        flush_buffered(buffer_of(stream), writer_of(stream));
}

} // namespace

void set_up_standard_streams()
{
    for (standard_stream stream : {standard_stream::output, standard_stream::error})
        buffer_of(stream).pass_through = set_up_stream(stream);
    raw_output.pass_through = buffer_of(standard_stream::output).pass_through;
    std::atexit(flush_at_exit);
}

void write_message(standard_stream stream, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        write_fully_buffered(buffer_of(stream), part, std::strlen(part), writer_of(stream));
}

int write_output(const char* data, std::size_t length)
{
    return write_buffered_text(raw_output, data, length, to_stream_text, write_stdout_as_is, write_stdout);
}

int flush_output()
{
    return flush_buffered(raw_output, write_stdout_as_is);
}

int close_output()
{
    if (const int error = flush_output())
        return error;
    if (const int error = flush_buffered(buffer_of(standard_stream::output), writer_of(standard_stream::output)))
        return error;
    // Both buffers are empty now: nothing goes to the closed stream at exit.
    const int error = close_stream(standard_stream::output);
    return error == EBADF ? 0 : error;
}

void write_report(const char* label, const char* text)
{
    char line[512];
    const std::size_t length = format_report_line(line, sizeof line, label, text);

    // One write, past the stream's buffer, so that it goes out at once.
    write_stream(standard_stream::error, line, length);
}

void write_error_report(const char* label, int error_number)
{
    write_report(label, error_text(error_number));
}
