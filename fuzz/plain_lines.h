#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "linesift/text_input.h"
#include "testing/line_model.h"

// What linesift does for an empty expr: takes a run of plain lines whole.
// Returns its chunks as read_line_chunk() would give them, each checked to
// hold no CR and no NUL, after checking the run's count of them; empty when
// no such run was at the front.
inline std::vector<std::string> take_plain_chunks(text_input& input, std::size_t buffer_size)
{
    static char plain[4096];
    long long count = 0;
    const std::size_t length = take_plain_lines(input, plain, sizeof plain, buffer_size, &count);
    if (length == 0)
        return {};
    const std::string run(plain, length);
    const std::vector<std::string> chunks = model_chunks(run, buffer_size);
    if (static_cast<long long>(chunks.size()) != count || run.find_first_of(std::string("\r\0", 2)) != std::string::npos) {
        std::fprintf(stderr, "a run of plain lines must hold no CR or NUL and count its chunks\n");
        std::abort();
    }
    return chunks;
}
