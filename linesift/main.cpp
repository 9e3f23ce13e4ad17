// linesift: copies every line chunk of a text file that holds a literal
// string to stdout, and exits with the number of chunks copied.

#include <cstdio>
#include <cstring>

#include "linesift/match.h"
#include "linesift/text_input.h"
#include "platform/exit_status.h"
#include "platform/streams.h"

int main(int argc, char** argv)
{
    set_up_standard_streams();

    if (argc != 3) {
        std::fputs("usage: linesift expr filename", stdout);
        return -1;
    }
    const char* expr = argv[1];
    const char* filename = argv[2];

    static text_input input;
    if (const int error = open_text_input(filename, &input)) {
        write_error_report("Opening input file", error);
        return -1;
    }

    char chunk[1024];
    long long count = 0;
    int write_error = 0;
    while (write_error == 0 && read_line_chunk(chunk, sizeof chunk, input) != nullptr) {
        if (!chunk_matches(chunk, expr))
            continue;
        ++count;
        write_error = write_output(chunk, std::strlen(chunk));
    }
    if (write_error == 0)
        write_error = flush_output();
    if (write_error != 0) {
        write_error_report("Writing output", write_error);
        return -1;
    }
    return count_exit_status(count);
}
