// linesift: copies every line chunk of a text file that holds a literal
// string to stdout, and exits with the number of chunks copied.

#include "linesift/search.h"
#include "linesift/sift.h"
#include "linesift/text_input.h"
#include "platform/exit_status.h"
#include "platform/streams.h"

namespace {

// The input file and its read block, for the whole run. Not on the stack,
// where the block would take half of a Windows program's 2 MiB; and not a
// static of main(), whose first use the C++ runtime would have to guard.
text_input input;

int write_to_stdout(void*, const char* data, std::size_t length)
{
    return write_output(data, length);
}

} // namespace

int main(int argc, char** argv)
{
    set_up_standard_streams();

    if (argc != 3) {
        static const char usage[] = "usage: linesift expr filename";
        write_output(usage, sizeof usage - 1);
        flush_output();
        return -1;
    }
    const char* expr = argv[1];
    const char* filename = argv[2];

    if (const int error = open_text_input(filename, &input)) {
        write_error_report("Opening input file", error);
        return -1;
    }
    // Appending to the file read would read back what is appended, until
    // the disk is full.
    if (input_is_output(input.file)) {
        write_report("Opening input file", "Input file is also the output");
        return -1;
    }

    char chunk[1024];
    static char plain_lines[256 * 1024]; // for an empty expr, which matches every line
    const sift_buffers buffers = {chunk, sizeof chunk, plain_lines, sizeof plain_lines};
    const literal sought = prepare_literal(expr);
    sift_result result = sift(input, sought, buffers, {write_to_stdout, nullptr});

    // The first failure is the one reported. A read that failed ended the
    // input: what was copied before it goes out, and the run fails, since
    // its count is not that of the whole file. The output is closed here,
    // not at exit, for the error that only its close reports.
    if (result.write_error == 0) {
        result.write_error = close_output();
        if (input.read_error != 0) {
            write_error_report("Reading input file", input.read_error);
            return -1;
        }
    }
    if (result.write_error != 0) {
        write_error_report("Writing output", result.write_error);
        return -1;
    }
    return count_exit_status(result.count);
}
