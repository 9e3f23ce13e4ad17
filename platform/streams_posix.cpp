#include "platform/detail/system_streams.h"

#include <csignal>
#include <unistd.h>

#include "platform/detail/write_all_posix.h"

namespace {

int descriptor_of(standard_stream stream) { return stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO; }

} // namespace

bool set_up_stream(standard_stream stream)
{
    return isatty(descriptor_of(stream)) != 0;
}

int write_stream(standard_stream stream, const char* data, std::size_t length)
{
    return write_all(descriptor_of(stream), data, length);
}

void ignore_broken_pipes()
{
    signal(SIGPIPE, SIG_IGN);
}
