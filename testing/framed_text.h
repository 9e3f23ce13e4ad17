#pragma once

#include <cstddef>
#include <string>

// A text in the middle of a buffer, at an alignment mod 64 of its own,
// between bytes of `outside` (a byte that a scan looks for, or one that it
// copies): a scan that takes in a byte before begin or past end gives
// another answer. A string's byte past its end is its NUL, which hides such
// a fault from most scans.
struct framed_text {
    std::string storage;
    const char* begin;
    const char* end;
};

inline framed_text frame_text(const std::string& text, char outside, std::size_t alignment)
{
    framed_text framed;
    const std::size_t before = 64 + alignment % 64;
    framed.storage = std::string(before, outside) + text + std::string(64, outside);
    framed.begin = framed.storage.data() + before;
    framed.end = framed.begin + text.size();
    return framed;
}
