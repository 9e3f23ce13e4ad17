/*
 * Serves an in-memory input in place of a file, with scripted short reads, passing ends and
 * errors. The functions ignore the handle and share the global fake, which must be set up before
 * each run.
 */
#include "fuzz/fake_input_file.h"

#include <cerrno>
#include <cstring>

#include "platform/input_file.h"

fake_input fake;

int open_input_file(const char*, input_file* out)
{
    out->handle = 0;
    return 0;
}

long long read_input_file(const input_file&, char* buffer, std::size_t size, int* error)
{
    // Comes before the end check, so reads past the end count too.
    if (fake.failed)
        ++fake.reads_after_failure;
    if (fake.position == fake.size)
        return 0;
    // Entries are reused in a cycle; an empty pattern gives reads of at most 64 bytes.
    const std::uint8_t step = fake.pattern_size == 0 ? 64 : fake.pattern[fake.pattern_position++ % fake.pattern_size];
    if (step == 0)
        return 0;
    if (step == 255) {
        fake.failed = true;
        *error = EIO;
        return -1;
    }
    std::size_t count = fake.size - fake.position;
    if (count > step)
        count = step;
    if (count > size)
        count = size;
    std::memcpy(buffer, fake.content + fake.position, count);
    fake.position += count;
    return static_cast<long long>(count);
}

// Never a regular file, so never mapped (input_window_none.cpp).
bool seek_input_file(const input_file&, long long)
{
    return true;
}

long long input_file_size(const input_file&)
{
    return -1;
}

long long input_hole_from(const input_file&, long long)
{
    return -1;
}
