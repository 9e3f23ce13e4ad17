#pragma once

#include <cstddef>
#include <cstring>

// write_output()'s buffer, alike on every system: data[0, length) is what it
// holds, written out through the system's own write(data, length), which
// returns 0 or an error number.
struct output_buffer {
    static constexpr std::size_t size = 128 * 1024;
    char data[size];
    std::size_t length = 0;
};

// Writes out what the buffer holds. Returns 0, or the error number.
template <typename Write>
int flush_buffered(output_buffer& buffer, Write write)
{
    const std::size_t length = buffer.length;
    buffer.length = 0;
    return write(buffer.data, length);
}

// Appends data to the buffer, first writing out what it holds when the data
// does not fit, and writing data straight out when it is larger than the
// whole buffer. Returns 0, or the error number of a failed write.
template <typename Write>
int write_buffered(output_buffer& buffer, const char* data, std::size_t length, Write write)
{
    if (length > output_buffer::size - buffer.length) {
        if (const int error = flush_buffered(buffer, write))
            return error;
        if (length >= output_buffer::size)
            return write(data, length);
    }
    std::memcpy(buffer.data + buffer.length, data, length);
    buffer.length += length;
    return 0;
}
