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
    bool written_to = false; // for write_fully_buffered(): it has had data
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

// Appends data, whole, to the buffer in the system's text form, as
// translate() (to_stream_text()) gives it: each byte is copied once on its
// way out. Where the translation does not fit in the room left, what the
// buffer holds is written out first, as it stands, so that every write
// holds whole pieces of data, as they were given; data larger than half
// the buffer goes straight out through write_text(), which translates.
// Returns 0, or the error number of a failed write.
template <std::size_t capacity, typename Translate, typename Write, typename WriteText>
int write_buffered_text(output_buffer<capacity>& buffer, const char* data, std::size_t length, Translate translate,
                        Write write, WriteText write_text)
{
    if (buffer.pass_through)
        return write_text(data, length);
    // A translation is never shorter than its data, nor more than twice as
    // long: data of at most half the buffer fits the empty buffer, and
    // larger data may not.
    const bool large = length > capacity / 2;
    if (buffer.length > 0 && (large || length > capacity - buffer.length)) {
        if (const int error = flush_buffered(buffer, write))
            return error;
    }
    if (large)
        return write_text(data, length);
    for (;;) {
        std::size_t produced = 0;
        const std::size_t used =
            translate(data, length, buffer.data + buffer.length, capacity - buffer.length, &produced);
        if (used == length) {
            buffer.length += produced;
            return 0;
        }
        // What it produced is dropped, and made again in the empty buffer.
        if (const int error = flush_buffered(buffer, write))
            return error;
    }
}

// Appends data as the GNU C library's fully buffered streams do, so that
// messages and the error reports written past their buffer come out in the
// order they do there: a first write takes whole buffers' worth of data
// straight out; every later one fills the buffer, writes it out once full
// and takes whole buffers' worth of what is left straight out. The rest
// stays in the buffer. Returns 0, or the error number of a failed write,
// which drops the rest of data.
template <std::size_t capacity, typename Write>
int write_fully_buffered(output_buffer<capacity>& buffer, const char* data, std::size_t length, Write write)
{
    if (buffer.pass_through)
        return write(data, length);
    if (length == 0)
        return 0;
    if (buffer.written_to) {
        const std::size_t room = capacity - buffer.length;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(buffer.data + buffer.length, data, taken);
        buffer.length += taken;
        data += taken;
        length -= taken;
        if (length == 0)
            return 0;
        if (const int error = flush_buffered(buffer, write))
            return error;
    }
    buffer.written_to = true;
    const std::size_t whole = length - length % capacity;
    if (whole > 0) {
        if (const int error = write(data, whole))
            return error;
    }
    std::memcpy(buffer.data, data + whole, length - whole);
    buffer.length = length - whole;
    return 0;
}
