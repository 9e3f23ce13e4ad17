#pragma once

#include <cstddef>

#include "platform/input_window.h"

// The bytes asked of the system per read. Each read costs a system call
// on top of its copy, and under Wine far more than that.
constexpr std::size_t text_block_size = 1024 * 1024;
// Where in the block a read puts its bytes: aligned, since the system copies
// faster into an aligned buffer, with room in front for a held CR.
constexpr std::size_t text_read_offset = 64;

// An input file read as text: CR LF becomes LF (also when the pair is split
// between two reads), any other CR stays, and a 0x1A byte ends the input.
// For a file or a pipe nothing after a 0x1A is ever delivered; for a
// character device only the read that held it ends there.
//
// A regular file is read in place through a window mapped over it, as long
// as it can be mapped and until its end or a hole in it; from there on (or
// at once, for any other file) it is read into the block.
//
// Between calls:
// - data[start, end) holds the bytes read and not yet delivered, as read,
//   with their CR LF pairs and 0x1A bytes still in them: the pairs are
//   turned into LF as chunks are copied out, and a 0x1A is found in the
//   same pass that copies or passes over the bytes before it, and ends the
//   text there (in a window it is one pass over the file's bytes);
// - start is where a chunk begins: a line starts there, or a chunk of 1023
//   characters of the same line ended there;
// - cr_pending says that the last byte of the latest read (or the file's
//   last byte, at the end of a window) was a CR, kept out of the block
//   because the next byte decides whether it stays; the next read puts it
//   in front of its bytes, at block[text_read_offset - 1]; a window that
//   the file goes on past ends before such a CR, and the next starts at it;
// - ended says that a 0x1A was read from a file or a pipe, or that reading
//   failed (read_error), or that a file read through windows could not be
//   positioned to be read on: what is in the block is delivered, and then
//   nothing more;
// - data is the block, or the window: window_length bytes of the file from
//   window_offset.
// A plain end of file is not remembered: the next call asks the system
// again.
struct text_input {
    input_file file;
    std::size_t read_size = text_block_size; // tests shrink it to hit every boundary
    // The bytes of a regular file mapped at a time, scanned in place;
    // windows start at multiples of half this size.
    std::size_t window_size = input_window_size; // tests shrink it, or set 0 to read every file
    const char* data = nullptr;
    long long window_offset = 0;
    std::size_t window_length = 0;
    // Whether the file is still read through windows: false from where
    // none could be mapped or a hole begins, and once the one in use was
    // found to hold the file's own bytes only up to a place before its end
    // (end is then at most there), or ended before a page it could not
    // check: from that place on the file is read with reads, which say
    // whether it ends there.
    bool mapping = false;
    // Where the first hole of the file from the window's offset on begins,
    // as the system last told, or -1. A window is mapped only if it ends
    // before that: some file systems fill a hole's pages with memory as a
    // view of them is read.
    long long hole_at = -1;
    std::size_t start = 0;
    std::size_t end = 0;
    bool cr_pending = false;
    bool ended = false;
    // 0, or the error number of the failure that ends the input: a read that
    // failed, or a page of the window that could not be read. The bytes
    // before the failure are delivered (so the caller sees it once
    // read_line_chunk() returns nullptr), nothing after it is. A 0x1A
    // before a failed page ends the text first, and clears it.
    int read_error = 0;
    alignas(64) char block[text_read_offset + text_block_size];
};

// A 0x1A byte ends the text.
constexpr char text_end_byte = 0x1A;

// Opens the named file for text reading. Returns 0, or the error number.
int open_text_input(const char* name, text_input* input);

// Reads the next line chunk into buffer, which holds size bytes: up to
// size - 1 characters, ending after the first LF, then a NUL. The chunk may
// hold NUL bytes from the file. Returns buffer, or nullptr (leaving buffer
// untouched) when not one character could be read: at the end of the
// input, or at a failure to read it (input.read_error). A chunk begun
// before either is delivered.
char* read_line_chunk(char* buffer, std::size_t size, text_input& input);

// The reader as a buffer, for a caller that looks ahead of the chunks: the
// bytes read and not yet delivered, as read (CR LF pairs untranslated), at
// pending_text(). A caller may pass over whole chunks of them, or copy out
// whole lines, and then consume them; the next chunk starts after them.
//
// Bytes looked at in a window may turn out not to be the file's own (a
// page that faulted, or the rest of a page where a file cut short now
// ends): take_text() and skip_text() check, and deliver none of those.
// The pending bytes may hold a 0x1A, which ends the text there: scan_text()
// ends it at one it meets, and a caller that copies them out stops there
// (text_end_byte).
inline const char* pending_text(const text_input& input) { return input.data + input.start; }
inline std::size_t pending_length(const text_input& input) { return input.end - input.start; }

// Ends the text at pending_text() + at (a 0x1A there): for good in a file
// or a pipe, and in a device only for the rest of the bytes of the read
// that held it.
void end_text(text_input& input, std::size_t at);

// Returns scan(begin, end, text_end_byte) over the first length pending
// bytes, where scan returns the first place in [begin, end) where what it
// looks for (which does not begin with a 0x1A) is, or the first stop byte
// there, whichever comes first, or nullptr. A 0x1A that it returns ends
// the text there, and gives nullptr.
template <typename Scan>
const char* scan_text(text_input& input, std::size_t length, Scan scan)
{
    const char* begin = pending_text(input);
    const char* found = scan(begin, begin + length, text_end_byte);
    if (found == nullptr || *found != text_end_byte)
        return found;
    end_text(input, static_cast<std::size_t>(found - begin));
    return nullptr;
}

// Copies up to room pending bytes to out with copy(out, begin, end), which
// returns the count it copied (it may stop early). Returns the count
// copied up to where a page of the window faulted, if one did, whatever
// another program writes into the file meanwhile: the caller uses no more
// than those, and consumes them with consume_copied_text(). The rest of a
// page where a file cut short now ends reads as NUL bytes without a fault:
// a caller that copies out text stops at a NUL, and reads what follows
// with read_line_chunk(), which checks.
std::size_t copy_text(text_input& input, char* out, std::size_t room,
                      std::size_t (*copy)(char* out, const char* begin, const char* end));
void consume_copied_text(text_input& input, std::size_t count);

// Consumes as many of the first count pending bytes, which the caller has
// looked at, as are the file's own and known to be (the rest are read
// again). Returns how many it consumed.
std::size_t take_text(text_input& input, std::size_t count);

// Consumes the first count pending bytes, which the caller has looked at,
// and returns true, unless the window ended before their end: where its own
// bytes turned out to end early (what the caller saw may not have been the
// file's), or before a page whose bytes it could not check. Then consumes
// none of them and returns false.
bool skip_text(text_input& input, std::size_t count);
