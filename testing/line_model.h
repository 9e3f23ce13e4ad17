#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The text input's rules applied the plain way, to a whole byte string read
// at once: translate it (a 0x1A ends it, CR LF becomes LF), then cut it into
// chunks of at most buffer_size - 1 characters that end after an LF.
inline std::vector<std::string> model_chunks(const std::string& bytes, std::size_t buffer_size)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    std::vector<std::string> chunks;
    std::string chunk;
    for (char c : text) {
        chunk += c;
        if (c == '\n' || chunk.size() == buffer_size - 1) {
            chunks.push_back(chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        chunks.push_back(chunk);
    return chunks;
}

// What a run that copies the chunks holding expr gives: those chunks, each
// up to its first NUL, one after another, and their count. An empty expr is
// held by every chunk that does not begin with a NUL.
struct copied_chunks {
    std::string bytes;
    long long count = 0;
    bool operator==(const copied_chunks&) const = default;
};

inline copied_chunks model_copied(const std::string& bytes, const std::string& expr, std::size_t buffer_size)
{
    copied_chunks copied;
    for (const std::string& chunk : model_chunks(bytes, buffer_size)) {
        const std::string text = chunk.substr(0, chunk.find('\0'));
        if (expr.empty() ? !text.empty() : text.find(expr) != std::string::npos) {
            copied.bytes += text;
            ++copied.count;
        }
    }
    return copied;
}
