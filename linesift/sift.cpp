#include "linesift/sift.h"

#include "linesift/byte_scan.h"
#include "linesift/search.h"

namespace {

const char* find_candidate(void* search, const char* begin, const char* end, char stop)
{
    return find_in_input(*static_cast<literal_search*>(search), begin, end, stop);
}

const char* find_end(void*, const char* begin, const char* end, char stop)
{
    return find_byte(begin, end, stop);
}

// Passes over the lines and chunks (of size - 1 characters) at the front of
// the bytes already read that cannot hold the literal, so that the next
// read_line_chunk() with the same size reads the first chunk that might.
// Reads nothing, and changes nothing unless the literal is skippable.
//
// Returns where in that next chunk the first occurrence from there on
// starts, or no_occurrence when it saw none (the chunk may still hold one
// that goes on past the bytes read).
std::size_t skip_to_candidate(text_input& input, literal_search& search, std::size_t size)
{
    const literal& sought = *search.sought;
    if (!sought.skippable || size < 2)
        return no_occurrence;
    // The search finds every place in the bytes read where an occurrence in
    // the text may start, so a chunk before the first cannot hold it. A
    // literal longer than a chunk, or that no text holds, is in no chunk:
    // only the end of the text is looked for.
    const std::size_t cut = size - 1;
    const bool searched = sought.form != input_form::nowhere && sought.length <= cut;
    const text_scan seen = searched ? scan_text(input, &search, find_candidate) : scan_text(input, nullptr, find_end);
    if (seen.length == 0)
        return no_occurrence;
    const char* limit = seen.found != nullptr ? seen.found : seen.bytes + seen.length;
    const char* last_line_feed = find_byte_from_end(seen.bytes, limit, '\n');
    const char* from = last_line_feed != nullptr ? last_line_feed + 1 : seen.bytes;
    // Between a chunk start and the limit there is no LF, hence no CR LF
    // pair: every byte is one character.
    from += static_cast<std::size_t>(limit - from) / cut * cut;
    if (!consume_text(input, static_cast<std::size_t>(from - seen.bytes)))
        return no_occurrence; // what it saw past the file's own bytes was not the file's
    return seen.found != nullptr ? static_cast<std::size_t>(seen.found - from) : no_occurrence;
}

// Copies bytes to out up to the first that cannot be in a run of plain
// lines: a CR, a NUL or a 0x1A.
std::size_t copy_plain_text(char* out, const char* begin, const char* end)
{
    return copy_to_any_byte(out, begin, end, '\r', '\0', text_end_byte);
}

// For an empty literal, which every chunk that does not begin with a NUL
// matches: copies to out (room bytes) the run at the front of the bytes
// read that holds no CR, no NUL and no 0x1A, and is made of whole lines,
// then of whole chunks (of size - 1 characters) of the line after them, and
// moves past it. Each chunk of such a run is its own text (the bytes read
// begin with a chunk), and every one matches, so the run is exactly what
// its chunks would print. Returns its length, with the number of those
// chunks in *chunks, or 0 (reading nothing) when no such run is at the
// front.
//
// The copy stops at the first byte that ends the run, and is the bytes
// looked at, so that what is counted is what was copied, whatever another
// program writes into the file meanwhile. What it copies and does not take
// is less than a chunk, or a line that holds a CR (which read_line_chunk()
// then reads): every byte is looked at a constant number of times.
std::size_t take_plain_lines(text_input& input, char* out, std::size_t room, std::size_t size, long long* chunks)
{
    if (size < 2)
        return 0;
    const std::size_t cut = size - 1;
    const std::size_t copied = copy_text(input, out, room, copy_plain_text);
    const char* last_line_feed = find_byte_from_end(out, out + copied, '\n');
    const std::size_t lines = last_line_feed != nullptr ? static_cast<std::size_t>(last_line_feed - out) + 1 : 0;
    const std::size_t length = lines + (copied - lines) / cut * cut;
    if (length == 0)
        return 0;
    *chunks = count_line_chunks(out, out + lines, cut) + static_cast<long long>((length - lines) / cut);
    // Copied up to where the file's own bytes end, so consumed whole, unless
    // another program changed the file under them meanwhile (wrote a NUL
    // into them, or cut it short): then they are read again.
    if (!consume_text(input, length))
        return 0;
    return length;
}

} // namespace

sift_result sift(text_input& input, const literal& sought, const sift_buffers& buffers, chunk_output output)
{
    // Chunks that cannot hold the literal are passed over unread. Where the
    // search has already found the first occurrence in the chunk read next,
    // its place decides; every other chunk is tested in full. An empty
    // literal matches every chunk: runs of plain lines go out whole.
    const bool plain_runs = sought.form == input_form::everywhere && buffers.plain_lines_size != 0;
    literal_search search = start_search(sought);
    sift_result result = {0, 0};
    for (;;) {
        if (plain_runs) {
            long long chunks = 0;
            if (const std::size_t length = take_plain_lines(input, buffers.plain_lines, buffers.plain_lines_size,
                                                            buffers.chunk_size, &chunks)) {
                result.count += chunks;
                result.write_error = output.write(output.context, buffers.plain_lines, length);
                if (result.write_error != 0)
                    return result;
                continue;
            }
        }
        const std::size_t occurrence = skip_to_candidate(input, search, buffers.chunk_size);
        if (read_line_chunk(buffers.chunk, buffers.chunk_size, input) == nullptr)
            return result;
        // Up to its first NUL (the C library's strlen may go a byte at a
        // time).
        const std::size_t length =
            static_cast<std::size_t>(find_byte(buffers.chunk, buffers.chunk + buffers.chunk_size, '\0') - buffers.chunk);
        if (!chunk_holds(sought, buffers.chunk, length, occurrence))
            continue;
        ++result.count;
        result.write_error = output.write(output.context, buffers.chunk, length);
        if (result.write_error != 0)
            return result;
    }
}
