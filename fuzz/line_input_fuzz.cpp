// Fuzzes the text input: any byte stream, any pattern of read sizes, short
// reads, passing ends of file and read errors. Checks the chunk rules on
// every chunk, that skipping chunks (or, for an empty expr, taking runs of
// plain lines whole) finds what reading every chunk finds, that a read
// error ends the input, reported, with nothing read after it, and, where
// the input has one end only (the content's, or a read error), that
// nothing is lost or duplicated against a plain model of the translation
// of what was read.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fake_input_file.h"
#include "fuzz/plain_lines.h"
#include "linesift/literal.h"
#include "linesift/match.h"
#include "linesift/text_input.h"
#include "testing/line_model.h"

namespace {

// No content byte is this, so the first one after a chunk shows its end.
constexpr char unused = '\xff';

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct run_result {
    std::vector<std::string> chunks;  // every chunk, with its NUL bytes
    std::vector<std::string> matched; // the chunks that matched, as strings
    int read_error = 0;
    std::size_t read_to = 0; // how much of the content was read
};

run_result read_all(const std::string& content, const std::vector<std::uint8_t>& pattern, bool device,
                    std::size_t buffer_size, const std::string& expr, bool skip)
{
    fake = fake_input{content.data(), content.size(), 0, pattern.data(), pattern.size(), 0};
    static text_input input;
    open_text_input("fake", &input);
    input.file.is_device = device;
    const literal_finder literal = prepare_literal(expr.c_str());
    std::vector<char> buffer(buffer_size);
    run_result result;
    // Ends of file that are not final may come many times; the content's end
    // and a 0x1A are final. Each call reads at least one step of the
    // pattern or delivers a chunk, so both runs get to the end within the
    // same bound, unless the pattern never reads a byte.
    bool reads = false;
    for (std::uint8_t step : pattern)
        reads = reads || (step != 0 && step != 255);
    const std::size_t bound = reads ? (content.size() + 2) * (pattern.size() + 2) * 2 : pattern.size() + 4;
    for (std::size_t calls = 0;; ++calls) {
        if ((input.ended || fake.position == fake.size) && input.start == input.end && !input.cr_pending) {
            // Asked again, it still has nothing.
            if (read_line_chunk(buffer.data(), buffer.size(), input) != nullptr)
                fail("a chunk after the end of the input");
            break;
        }
        if (calls == bound) {
            if (reads)
                fail("the input never came to an end");
            break;
        }
        if (skip && expr.empty()) {
            // As linesift does for an empty expr: runs of plain lines whole.
            const std::vector<std::string> lines = take_plain_chunks(input, buffer.size());
            result.chunks.insert(result.chunks.end(), lines.begin(), lines.end());
            result.matched.insert(result.matched.end(), lines.begin(), lines.end());
            if (!lines.empty())
                continue;
        }
        const std::size_t occurrence = skip ? skip_to_candidate(input, literal, buffer.size()) : no_occurrence;
        std::memset(buffer.data(), unused, buffer.size());
        if (read_line_chunk(buffer.data(), buffer.size(), input) == nullptr)
            continue;
        const char* end = static_cast<const char*>(std::memchr(buffer.data(), unused, buffer.size()));
        const std::size_t length = end == nullptr ? buffer.size() - 1 : static_cast<std::size_t>(end - buffer.data()) - 1;
        if (length == 0 || length > buffer.size() - 1 || buffer[length] != '\0')
            fail("a chunk must hold 1 to size - 1 characters and a NUL");
        const std::string chunk(buffer.data(), length);
        const std::size_t line_feed = chunk.find('\n');
        if (line_feed != std::string::npos && line_feed != length - 1)
            fail("an LF may only be a chunk's last character");
        result.chunks.push_back(chunk);
        if (chunk_matches_from(buffer.data(), std::strlen(buffer.data()), literal, occurrence))
            result.matched.emplace_back(buffer.data());
    }
    if (input.read_error != (fake.failed ? EIO : 0))
        fail("a read error must be kept, and only a read error");
    if (fake.reads_after_failure != 0)
        fail("nothing may be read after a read error");
    result.read_error = input.read_error;
    result.read_to = fake.position;
    return result;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool device = (data[0] & 1) != 0;
    const std::size_t buffer_size = (data[0] & 2) != 0 ? 1024 : 2 + data[1] % 40;
    const std::size_t expr_length = data[2] % 5;
    const std::size_t pattern_length = 1 + data[3] % 8;
    data += 4;
    size -= 4;
    std::string expr;
    for (std::size_t i = 0; i < expr_length && size > 0; ++i, ++data, --size)
        expr += static_cast<char>(*data == 0 || *data == 0xff ? 'a' : *data);
    std::vector<std::uint8_t> pattern;
    for (std::size_t i = 0; i < pattern_length && size > 0; ++i, ++data, --size)
        pattern.push_back(*data);
    std::string content(reinterpret_cast<const char*>(data), size);
    for (char& c : content) {
        if (c == unused)
            c = 'z';
    }

    const run_result plain = read_all(content, pattern, device, buffer_size, expr, false);
    const run_result fast = read_all(content, pattern, device, buffer_size, expr, true);
    if (fast.matched != plain.matched || fast.read_error != plain.read_error)
        fail("skipping chunks changed what matched");

    // A read error ends the input where it came, as the content's end does.
    bool one_end = !device;
    for (std::uint8_t step : pattern)
        one_end = one_end && step != 0;
    if (one_end && plain.chunks != model_chunks(content.substr(0, plain.read_to), buffer_size))
        fail("the chunks differ from the plain model");
    return 0;
}
