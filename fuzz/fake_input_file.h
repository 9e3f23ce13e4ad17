#pragma once

#include <cstddef>
#include <cstdint>

// The input that read_input_file() serves to the code under test, in place
// of a real file: `content`, in reads whose sizes follow `pattern` in turn.
// A pattern entry of 0 is an end of file that is not final, 255 a read
// error (EIO); any other entry is the most a read returns. Once the content
// is used up every read returns 0.
struct fake_input {
    const char* content = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    const std::uint8_t* pattern = nullptr;
    std::size_t pattern_size = 0;
    std::size_t pattern_position = 0;
    bool failed = false; // a read has failed
    std::size_t reads_after_failure = 0;
};

extern fake_input fake;
