#pragma once

#include <cstddef>
#include <cstring>

// A stream's buffer, alike on every system: data[0, length) is what it
// holds, written out through the system's own write(data, length), which
// returns 0 or an error number. A pass-through buffer (a terminal's) holds
// nothing.
template <std::size_t capacity>
struct output_buffer {
    bool pass_through = false;
    std::size_t length = 0;
    char data[capacity];
};

// Writes out what the buffer holds. Returns 0, or the error number.
template <std::size_t capacity, typename Write>
int flush_buffered(output_buffer<capacity>& buffer, Write write)
{
    const std::size_t length = buffer.length;
    buffer.length = 0;
    return write(buffer.data, length);
}

// Appends data to the buffer, first writing out what it holds when the data
// does not fit, and writing data straight out when it is larger than the
// whole buffer or the buffer passes through. Returns 0, or the error number
// of a failed write.
template <std::size_t capacity, typename Write>
int write_buffered(output_buffer<capacity>& buffer, const char* data, std::size_t length, Write write)
{
    if (buffer.pass_through)
        return write(data, length);
    if (length > capacity - buffer.length) {
        if (const int error = flush_buffered(buffer, write))
            return error;
        if (length >= capacity)
            return write(data, length);
    }
    std::memcpy(buffer.data + buffer.length, data, length);
    buffer.length += length;
    return 0;
}
