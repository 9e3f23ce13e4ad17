#include "platform/streams.h"
#include "platform/detail/streams_win32.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include "platform/detail/output_buffer.h"
#include "platform/detail/report_line.h"
#include "platform/detail/windows_error.h"

// The runtime's streams are not used: how its buffered calls flush differs
// between runtimes (Wine's fprintf flushes at once, its fputs does not), and
// the order of messages and error reports must not depend on that.

namespace {

// A standard stream as the programs write to it. On a console nothing is
// held; otherwise the buffer holds the text not yet written, its LFs not yet
// turned into CR LF.
struct text_stream {
    HANDLE handle = nullptr;
    output_buffer<4096> buffer;
};
text_stream streams[2]; // standard_stream::output, standard_stream::error

// write_output()'s buffer, larger than the stream's.
output_buffer<128 * 1024> raw_output;

text_stream& stream_of(standard_stream stream) { return streams[stream == standard_stream::output ? 0 : 1]; }

// Writes all of data, going on after short writes. Returns 0, or the error
// number of the write that failed.
int write_all(HANDLE handle, const char* data, std::size_t length)
{
    while (length > 0) {
        const DWORD wanted = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, data, wanted, &written, nullptr))
            return error_number_from_windows(GetLastError());
        if (written == 0)
            return EIO;
        data += written;
        length -= written;
    }
    return 0;
}

// Writes data as text, each LF as CR LF.
int write_text(HANDLE handle, const char* data, std::size_t length)
{
    char block[16 * 1024];
    while (length > 0) {
        std::size_t produced = 0;
        const std::size_t used = to_crlf(data, length, block, sizeof block, &produced);
        if (const int error = write_all(handle, block, produced))
            return error;
        data += used;
        length -= used;
    }
    return 0;
}

int write_stdout(const char* data, std::size_t length) { return write_text(streams[0].handle, data, length); }

// write_text() to one stream, for its buffer.
auto writer_of(const text_stream& stream)
{
    return [&stream](const char* data, std::size_t length) { return write_text(stream.handle, data, length); };
}

void flush_at_exit()
{
    flush_output();
    for (text_stream& stream : streams)
        flush_buffered(stream.buffer, writer_of(stream));
}

} // namespace

std::size_t to_crlf(const char* data, std::size_t length, char* out, std::size_t out_size, std::size_t* produced)
{
    std::size_t used = 0;
    std::size_t written = 0;
    while (used < length && written + 2 <= out_size) {
        // Room for the bytes up to an LF and for the CR LF that replaces it.
        const std::size_t room = out_size - written - 1;
        const std::size_t span = length - used < room ? length - used : room;
        const void* line_feed = std::memchr(data + used, '\n', span);
        const std::size_t take =
            line_feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - (data + used)) : span;
        std::memcpy(out + written, data + used, take);
        written += take;
        used += take;
        if (line_feed != nullptr) {
            out[written++] = '\r';
            out[written++] = '\n';
            ++used;
        }
    }
    *produced = written;
    return used;
}

void set_up_standard_streams()
{
    const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i) {
        streams[i].handle = GetStdHandle(handles[i]);
        DWORD mode = 0;
        // Not the runtime's _isatty, which also takes the NUL device for a
        // console.
        streams[i].buffer.pass_through = GetConsoleMode(streams[i].handle, &mode) != 0;
    }
    raw_output.pass_through = streams[0].buffer.pass_through;
    std::atexit(flush_at_exit);
}

void ignore_broken_pipes()
{
}

void write_message(standard_stream which, std::initializer_list<const char*> parts)
{
    text_stream& stream = stream_of(which);
    for (const char* part : parts)
        write_buffered(stream.buffer, part, std::strlen(part), writer_of(stream));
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

    // One write, past the stream's buffer, so that it goes out at once.
    char crlf_line[2 * sizeof line];
    std::size_t produced = 0;
    to_crlf(line, length, crlf_line, sizeof crlf_line, &produced);
    write_all(stream_of(standard_stream::error).handle, crlf_line, produced);
}
