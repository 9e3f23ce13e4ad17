#pragma once

#include <cstddef>

// The error report's line: "label: text\n", or "text\n" for an empty label,
// cut to fit size bytes (at least 2). Returns its length; the line is not
// NUL-terminated.
inline std::size_t format_report_line(char* line, std::size_t size, const char* label, const char* text)
{
    std::size_t length = 0;
    auto append = [&](const char* part) {
        while (*part != '\0' && length + 1 < size)
            line[length++] = *part++;
    };
    if (label[0] != '\0') {
        append(label);
        append(": ");
    }
    append(text);
    line[length++] = '\n';
    return length;
}
