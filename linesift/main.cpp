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

    // Chunks that cannot hold expr are passed over unread. Where the search
    // has already found the first occurrence in the chunk read next, its
    // place decides; every other chunk is tested in full.
    const literal_finder literal = prepare_literal(expr);
    char chunk[1024];
    long long count = 0;
    int write_error = 0;
    for (;;) {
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
    if (write_error == 0)
        write_error = flush_output();
    if (write_error != 0) {
        write_error_report("Writing output", write_error);
        return -1;
    }
    return count_exit_status(count);
}
