#pragma once

#include <cstddef>

#include "platform/input_window.h"

// An input file read as text: CR LF becomes LF (also when the pair is split
// between two reads), any other CR stays, and a 0x1A byte ends the input.
// For a file or a pipe nothing after a 0x1A is ever delivered; for a
// character device only the read that held it ends there.
//
// A regular file is read in place through a window mapped over it, as long
// as it can be mapped and until its end or a hole in it; from there on (or
// at once, for any other file) it is read into the block. Which bytes a
// window shows are the file's own is the reader's to check
// (text_window.cpp): whatever another program does to the file meanwhile,
// none that are not is delivered.

// The bytes asked of the system per read. Each read costs a system call
// on top of its copy, and under Wine far more than that.
constexpr std::size_t text_block_size = 1024 * 1024;
// Where in the block a read puts its bytes: aligned, since the system copies
// faster into an aligned buffer, with room in front for a held CR.
constexpr std::size_t text_read_offset = 64;

// A 0x1A byte ends the text.
constexpr char text_end_byte = 0x1A;

// The moments between the reader's steps where a test may act (the fuzzers
// change the file there): after the pending bytes were scanned, and before
// a window is mapped.
enum class text_moment { scanned, mapping };

// The window of a regular file that the reader reads in place, and what it
// knows of the file there (text_window.cpp).
struct text_window {
    long long offset = 0;
    std::size_t length = 0; // 0: none is mapped
    // Whether the file is still read through windows (text_window.cpp says
    // when it stops).
    bool in_use = false;
    // Where the first hole of the file from the window's offset on begins,
    // as the system last told, or -1.
    long long hole_at = -1;
};

// Where the reader stands, its own business: text_input.cpp says what each
// of these holds between calls.
struct text_reader_state {
    const char* data = nullptr; // the block, or the window
    std::size_t start = 0;
    std::size_t end = 0;
    bool cr_pending = false;
    bool ended = false;
    text_window window;
};

struct text_input {
    input_file file;
    // Tests shrink these to hit every boundary: the bytes asked per read,
    // and those mapped at a time (0 reads every file).
    std::size_t read_size = text_block_size;
    std::size_t window_size = input_window_size;
    // 0, or the error number of the failure that ended the input: a read
    // that failed, or a page of the window that could not be read. The bytes
    // before the failure are delivered (so the caller sees it once
    // read_line_chunk() returns nullptr), nothing after it is.
    int read_error = 0;
    // Called at each text_moment, where a test sets it.
    void (*hook)(text_moment moment) = nullptr;
    text_reader_state state;
    alignas(64) char block[text_read_offset + text_block_size];
};

// Opens the named file for text reading. Returns 0, or the error number.
int open_text_input(const char* name, text_input* input);

// The reader's operations for the loop: a line chunk, or the bytes read and
// not yet delivered (as read, CR LF pairs untranslated), which a loop that
// looks ahead of the chunks scans or copies out, and then consumes whole
// chunks or lines of; the next chunk starts after them.

// Reads the next line chunk into buffer, which holds size bytes: up to
// size - 1 characters, ending after the first LF, then a NUL. The chunk may
// hold NUL bytes from the file. Returns buffer, or nullptr (leaving buffer
// untouched) when not one character could be read: at the end of the
// input, or at a failure to read it (read_error). A chunk begun before
// either is delivered.
char* read_line_chunk(char* buffer, std::size_t size, text_input& input);

// What scan_text() saw: the pending bytes, up to a 0x1A it met, and the
// place the scan found in them, or nullptr.
struct text_scan {
    const char* bytes;
    std::size_t length;
    const char* found;
};

namespace text_input_detail {
inline std::size_t pending_length(const text_input& input)
{
    return input.state.end - input.state.start;
}
void end_text(text_input& input, std::size_t at);
} // namespace text_input_detail

// Scans the pending bytes with scan(context, begin, end, text_end_byte),
// which returns the first place in [begin, end) where what it looks for
// (which does not begin with a 0x1A) is, or the first stop byte there,
// whichever comes first, or nullptr. A 0x1A that it returns ends the text
// there: it is not found, and the bytes from it on are not pending. Inline,
// so that the scan is too.
inline text_scan scan_text(text_input& input, void* context,
                           const char* (*scan)(void* context, const char* begin, const char* end, char stop))
{
    const char* begin = input.state.data + input.state.start;
    const std::size_t length = text_input_detail::pending_length(input);
    if (length == 0)
        return {begin, 0, nullptr};
    const char* found = scan(context, begin, begin + length, text_end_byte);
    if (input.hook != nullptr)
        input.hook(text_moment::scanned);
    if (found == nullptr || *found != text_end_byte)
        return {begin, length, found};
    const std::size_t at = static_cast<std::size_t>(found - begin);
    text_input_detail::end_text(input, at);
    return {begin, at, nullptr};
}

// Copies up to room pending bytes to out with copy(out, begin, end), which
// returns the count it copied (it may stop early). Returns the count of
// those that are the file's own, whatever another program writes into the
// file meanwhile. The rest of a page where a file cut short now ends reads
// as NUL bytes: a caller that copies out text stops at a NUL, and reads
// what follows with read_line_chunk(), which checks.
std::size_t copy_text(text_input& input, char* out, std::size_t room,
                      std::size_t (*copy)(char* out, const char* begin, const char* end));

// Consumes the first count pending bytes, which the caller has scanned or
// copied, and returns true, unless they were not all the file's own (what
// the caller saw of them may not have been the file's). Then consumes none
// of them, and returns false: they are read again.
bool consume_text(text_input& input, std::size_t count);
