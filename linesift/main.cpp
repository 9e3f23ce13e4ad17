// linesift: copies every line chunk of a text file that holds a literal
// string to stdout, and exits with the number of chunks copied.

#include <cstring>

#include "linesift/literal.h"
#include "linesift/match.h"
#include "linesift/text_input.h"
#include "platform/exit_status.h"
#include "platform/streams.h"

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

    text_input input; // the input file and its read block, for the whole run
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

    // Chunks that cannot hold expr are passed over unread. Where the search
    // has already found the first occurrence in the chunk read next, its
    // place decides; every other chunk is tested in full.
    const literal_finder literal = prepare_literal(expr);
    char chunk[1024];
    // An empty expr matches every chunk: runs of plain lines go out whole.
    static char plain_lines[256 * 1024];
    const bool every_chunk = expr[0] == '\0';
    long long count = 0;
    int write_error = 0;
    for (;;) {
        if (every_chunk) {
            long long chunks = 0;
            if (const std::size_t length = take_plain_lines(input, plain_lines, sizeof plain_lines, sizeof chunk, &chunks)) {
                count += chunks;
                write_error = write_output(plain_lines, length);
                if (write_error != 0)
                    break;
                continue;
            }
        }
        const std::size_t occurrence = skip_to_candidate(input, literal, sizeof chunk);
        if (read_line_chunk(chunk, sizeof chunk, input) == nullptr)
            break;
        const std::size_t length = std::strlen(chunk);
        if (!chunk_matches_from(chunk, length, literal, occurrence))
            continue;
        ++count;
        write_error = write_output(chunk, length);
        if (write_error != 0)
            break;
    }
    // The first failure is the one reported. A read that failed ended the
    // input: what was copied before it goes out, and the run fails, since
    // its count is not that of the whole file.
    if (write_error == 0) {
        write_error = flush_output();
        if (input.read_error != 0) {
            write_error_report("Reading input file", input.read_error);
            return -1;
        }
    }
    if (write_error != 0) {
        write_error_report("Writing output", write_error);
        return -1;
    }
    return count_exit_status(count);
}
