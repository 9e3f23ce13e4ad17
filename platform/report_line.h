#pragma once

#include <cstddef>

#include "platform/error_text.h"

// The error report's line: "label: text\n", or "text\n" for an empty label,
// where text is the error_text() of error_number, cut to fit size bytes
// (at least 2). Returns its length; the line is not NUL-terminated.
inline std::size_t format_report_line(char* line, std::size_t size, const char* label, int error_number)
{
    std::size_t length = 0;
    auto append = [&](const char* text) {
        while (*text != '\0' && length + 1 < size)
            line[length++] = *text++;
    };
    if (label[0] != '\0') {
        append(label);
        append(": ");
    }
    append(error_text(error_number));
    line[length++] = '\n';
    return length;
}
