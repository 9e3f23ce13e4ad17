/*
 * Carries out the stream layer's system calls on the process's own descriptors, keeping no state.
 * Both write functions end in write_all(), since text needs no translation here.
 */
#include "platform/detail/system_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/detail/write_all_posix.h"

namespace {

int descriptor_of(standard_stream stream) { return stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO; }

} // namespace

bool set_up_stream(standard_stream stream)
{
    // isatty() also returns 0 for a closed descriptor, which thus counts as no terminal.
    return isatty(descriptor_of(stream)) != 0;
}

// Text here is its bytes as they stand.
int write_stream(standard_stream stream, const char* data, std::size_t length)
{
    return write_stream_as_is(stream, data, length);
}

int write_stream_as_is(standard_stream stream, const char* data, std::size_t length)
{
    return write_all(descriptor_of(stream), data, length);
}

// Not retried after EINTR: Linux lets the descriptor go whatever close
// returns.
int close_stream(standard_stream stream)
{
    return close(descriptor_of(stream)) == 0 ? 0 : errno;
}

std::size_t to_stream_text(const char* data, std::size_t length, char* out, std::size_t out_size,
                           std::size_t* produced)
{
    // With 10 bytes and room for 4, takes 4 and returns 4, leaving 6 to the caller.
    const std::size_t taken = length < out_size ? length : out_size;
    std::memcpy(out, data, taken);
    *produced = taken;
    return taken;
}

void ignore_broken_pipes()
{
    // Process-wide, and kept across exec; the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}
