// Fuzzes the run over the text input: any byte stream, any pattern of read
// sizes, short reads, passing ends of file and read errors. Checks that
// every chunk copied holds expr and has an LF only last, that passing over
// chunks (or, for an empty expr, taking runs of plain lines whole) copies
// what reading and testing every chunk copies, that a read error ends the
// input, reported, with nothing read after it, and, where the input has one
// end only (the content's, or a read error), that what is copied and its
// count are those of a plain model of the translation of what was read.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fake_input_file.h"
#include "fuzz/near_repeat.h"
#include "linesift/search.h"
#include "linesift/sift.h"
#include "linesift/text_input.h"
#include "testing/line_model.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct run_result {
    std::string copied;
    long long count = 0;
    int read_error = 0;
    std::size_t read_to = 0; // how much of the content was read
};

// What the run copies, checked as it comes.
struct copy_check {
    run_result* result;
    const char* chunk; // the chunk buffer
    const std::string* expr;
};

int check_and_record(void* context, const char* data, std::size_t length)
{
    const copy_check& check = *static_cast<const copy_check*>(context);
    if (data == check.chunk) {
        const void* line_feed = std::memchr(data, '\n', length);
        if (line_feed != nullptr && line_feed != data + length - 1)
            fail("an LF may only be a chunk's last character");
        const std::string_view text(data);
        if (check.expr->empty() ? text.empty() : text.find(*check.expr) == std::string_view::npos)
            fail("a chunk copied must hold expr");
    }
    check.result->copied.append(data, length);
    return 0;
}

// Runs over the whole input, as often as ends of file that are not final
// end a run. Without `fast`, every chunk is read and tested in full.
run_result sift_all(const std::string& content, const std::vector<std::uint8_t>& pattern, bool device,
                    std::size_t buffer_size, const std::string& expr, bool fast)
{
    fake = fake_input{content.data(), content.size(), 0, pattern.data(), pattern.size(), 0};
    static text_input input;
    open_text_input("fake", &input);
    input.file.is_device = device;
    literal sought = prepare_literal(expr.c_str());
    if (!fast)
        sought.skippable = false;
    std::vector<char> chunk(buffer_size);
    static char plain[4096];
    const sift_buffers buffers = {chunk.data(), chunk.size(), plain, fast ? sizeof plain : 0};
    run_result result;
    copy_check check = {&result, chunk.data(), &expr};
    // The content's end and a 0x1A are final. Each run reads at least one
    // step of the pattern, so both get to the end within the same bound,
    // unless the pattern never reads a byte.
    bool reads = false;
    for (std::uint8_t step : pattern)
        reads = reads || (step != 0 && step != 255);
    const std::size_t bound = reads ? (content.size() + 2) * (pattern.size() + 2) * 2 : pattern.size() + 4;
    for (std::size_t runs = 0;; ++runs) {
        const bool drained = text_input_detail::pending_length(input) == 0 && !input.state.cr_pending;
        if ((input.state.ended || fake.position == fake.size) && drained) {
            // Run again, it still has nothing.
            const std::size_t before = result.copied.size();
            if (sift(input, sought, buffers, {check_and_record, &check}).count != 0 || result.copied.size() != before)
                fail("a chunk after the end of the input");
            break;
        }
        if (runs == bound) {
            if (reads)
                fail("the input never came to an end");
            break;
        }
        result.count += sift(input, sought, buffers, {check_and_record, &check}).count;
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
    // Now and then an expr of more than 64 bytes: its first bytes repeated,
    // then one more, so that text which repeats its start comes close.
    const bool long_expr = (data[2] & 0x80) != 0;
    const std::size_t pattern_length = 1 + data[3] % 8;
    data += 4;
    size -= 4;
    std::string expr;
    for (std::size_t i = 0; i < (long_expr ? expr_length + 2 : expr_length) && size > 0; ++i, ++data, --size)
        expr += static_cast<char>(*data == 0 ? 'a' : *data);
    if (long_expr)
        expr = near_repeat(expr);
    std::vector<std::uint8_t> pattern;
    for (std::size_t i = 0; i < pattern_length && size > 0; ++i, ++data, --size)
        pattern.push_back(*data);
    // Now and then the content repeated to 8 KiB: with a long expr
    // that nearly repeats it, the search's filter fails often enough that
    // the search changes course.
    std::string content(reinterpret_cast<const char*>(data), size);
    if ((pattern_length & 4) != 0 && long_expr && !content.empty()) {
        const std::string once = content;
        while (content.size() < 8 * 1024)
            content += once;
    }

    const run_result plain = sift_all(content, pattern, device, buffer_size, expr, false);
    const run_result fast = sift_all(content, pattern, device, buffer_size, expr, true);
    if (fast.copied != plain.copied || fast.count != plain.count || fast.read_error != plain.read_error)
        fail("passing over chunks changed what was copied");

    // A read error ends the input where it came, as the content's end does.
    bool one_end = !device;
    for (std::uint8_t step : pattern)
        one_end = one_end && step != 0;
    if (one_end) {
        const copied_chunks model = model_copied(content.substr(0, plain.read_to), expr, buffer_size);
        if (plain.copied != model.bytes || plain.count != model.count)
            fail("what was copied differs from the plain model");
    }
    return 0;
}
