// Fuzzes the run over the text input on a real file, read through the
// mapped window, while the file is cut short, grown, cut and grown again,
// and written into: after a chunk is copied, or when the reader maps its
// next window (between the search and the copy of a chunk that goes on into
// that window). Pages cut away under the window fault for real.
//
// Runs pass over the chunks that cannot hold the literal (or, for an empty
// literal, take runs of plain lines whole), as linesift does, or read and
// test every chunk. Checks on every run: the chunk rules on every chunk
// copied, and that each holds the literal. Where the file only grew, and
// not after a chunk ended where the file did, what is copied is what the
// file as it ends up gives. Where it was only cut short, the text copied
// for an empty literal, up to each chunk's first NUL, is the file's text
// from its start, and reaches at least as far as the shortest the file was.
//
// Where the file holds no NUL, CR or 0x1A (so that its text is its bytes),
// whatever it goes through, for an empty literal: no chunk holds a NUL, and
// what is copied is a reading of the file as it was, without a hole: each
// byte is one that the file held at its offset, in one of its versions up
// to the one of the chunk's copy, never an older one than the byte before
// came from, and they reach the end of the file as it ends up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "linesift/literal.h"
#include "linesift/match.h"
#include "linesift/sift.h"
#include "linesift/text_input.h"
#include "testing/line_model.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

enum change_kind : std::uint8_t { cut, grow, overwrite, cut_and_grow };

struct change {
    std::size_t at;      // applied at this event of its kind
    bool at_window;      // when the reader maps its next window (0: the first), or after a chunk is copied (0: before the run)
    change_kind kind;
    std::size_t amount;
    bool applied;
};

// What the chunks that hold expr copy, each up to its first NUL, and their
// count.
std::string copied_of(const std::vector<std::string>& chunks, const std::string& expr, long long* count)
{
    std::string copied;
    *count = 0;
    for (const std::string& chunk : chunks) {
        if (chunk_matches(chunk.c_str(), expr.c_str())) {
            copied += chunk.c_str();
            ++*count;
        }
    }
    return copied;
}

// Whether `delivered` is such a reading of the versions of the file, where
// byte i was delivered with versions[version_at[i]] the file's latest.
bool is_a_reading(const std::string& delivered, const std::vector<std::size_t>& version_at,
                  const std::vector<std::string>& versions)
{
    // The oldest version that will do is the best choice for the byte.
    std::size_t version = 0;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        while (version <= version_at[i] && (i >= versions[version].size() || versions[version][i] != delivered[i]))
            ++version;
        if (version > version_at[i])
            return false;
    }
    return delivered.size() >= versions.back().size();
}

std::string text_of(const std::string& bytes, std::size_t buffer_size)
{
    std::string text;
    for (const std::string& chunk : model_chunks(bytes, buffer_size))
        text += chunk;
    return text;
}

struct file_state {
    int fd;
    std::string content; // what the file holds now
    std::size_t shortest;
    bool reader_met_end = false; // a chunk ended where the file did
    bool grown_after_end = false; // the file grew after that
};

void apply(file_state& file, const change& c, const std::string& seed)
{
    std::string& content = file.content;
    if (c.kind == cut || c.kind == cut_and_grow) {
        content.resize(c.amount % (content.size() + 1));
        if (ftruncate(file.fd, static_cast<off_t>(content.size())) != 0)
            fail("ftruncate failed");
        if (content.size() < file.shortest)
            file.shortest = content.size();
    }
    if (c.kind == grow || c.kind == cut_and_grow) {
        // A chunk that ended at the end of the file stays as it was.
        if (file.reader_met_end)
            file.grown_after_end = true;
        std::string more;
        const std::size_t length = c.amount % 9000;
        while (more.size() < length)
            more += seed.empty() ? std::string("grown\n") : seed;
        more.resize(length);
        if (pwrite(file.fd, more.data(), more.size(), static_cast<off_t>(content.size())) !=
            static_cast<ssize_t>(more.size()))
            fail("pwrite failed");
        content += more;
    }
    if (c.kind == overwrite && !content.empty()) {
        const std::size_t at = c.amount % content.size();
        std::string bytes = seed.substr(0, 64);
        if (bytes.size() > content.size() - at)
            bytes.resize(content.size() - at);
        if (pwrite(file.fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(bytes.size()))
            fail("pwrite failed");
        content.replace(at, bytes.size(), bytes);
    }
}

// The run under way, for the output and for the window's hook.
struct fuzz_run {
    file_state file;
    std::vector<change> changes;
    const std::string* seed;
    std::vector<std::string> versions; // what the file held after each change
    std::size_t writes = 0;
    std::size_t windows = 0;
    const char* chunk; // the chunk buffer
    std::size_t chunk_size;
    const std::string* expr;
    std::string copied;
    std::vector<std::size_t> version_at; // for each byte copied, the latest version then
};
fuzz_run* run = nullptr;

void apply_due(bool at_window, std::size_t at)
{
    for (change& c : run->changes) {
        if (!c.applied && c.at_window == at_window && c.at == at) {
            apply(run->file, c, *run->seed);
            run->versions.push_back(run->file.content);
            c.applied = true;
        }
    }
}

// Applies the first change still due. Returns false when none is.
bool apply_next()
{
    for (change& c : run->changes) {
        if (!c.applied) {
            apply(run->file, c, *run->seed);
            run->versions.push_back(run->file.content);
            c.applied = true;
            return true;
        }
    }
    return false;
}

int check_and_record(void*, const char* data, std::size_t length)
{
    if (data == run->chunk) {
        if (length == 0 || length > run->chunk_size - 1)
            fail("a chunk must hold 1 to size - 1 characters");
        const void* line_feed = std::memchr(data, '\n', length);
        if (line_feed != nullptr && line_feed != data + length - 1)
            fail("an LF may only be a chunk's last character");
        if (!chunk_matches(data, run->expr->c_str()))
            fail("a chunk copied must hold expr");
        // A chunk cut short, or ending in a CR that no byte followed yet.
        if (data[length - 1] != '\n' && (length < run->chunk_size - 1 || data[length - 1] == '\r'))
            run->file.reader_met_end = true;
    }
    run->copied.append(data, length);
    run->version_at.resize(run->copied.size(), run->versions.size() - 1);
    apply_due(false, ++run->writes);
    return 0;
}

} // namespace

// The real mapping, with the changes due when the reader maps its next
// window (the linker's --wrap sends the reader's calls here).
extern "C" const char* __real__Z16map_input_windowRK10input_filexm(const input_file& file, long long offset,
                                                                  std::size_t length);
extern "C" const char* __wrap__Z16map_input_windowRK10input_filexm(const input_file& file, long long offset,
                                                                  std::size_t length)
{
    if (run != nullptr)
        apply_due(true, run->windows++);
    return __real__Z16map_input_windowRK10input_filexm(file, offset, length);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t buffer_size = (data[0] & 1) != 0 ? 1024 : 2 + data[0] % 40;
    const std::size_t expr_length = data[1] % 5;
    const std::size_t window_size = 2 * page * (1 + data[2] % 2);
    const std::size_t read_size = data[4] % 2 != 0 ? 1 + data[4] % 64 : text_block_size;
    const std::size_t change_count = data[5] % 6;
    const std::size_t repeat = 1 + data[6] % 16;
    const bool only_kind = (data[7] & 1) != 0; // every change of the first one's kind
    const bool skip = (data[7] & 2) != 0;
    const bool plain_bytes = (data[7] & 4) != 0; // the file's text is its bytes
    data += 8;
    size -= 8;

    std::string expr;
    for (std::size_t i = 0; i < expr_length && size > 0; ++i, ++data, --size)
        expr += static_cast<char>(*data == 0 ? 'a' : *data);
    std::vector<change> changes;
    for (std::size_t i = 0; i < change_count && size >= 4; ++i, data += 4, size -= 4) {
        const change_kind kind = static_cast<change_kind>((only_kind && !changes.empty() ? changes[0].kind : data[1]) % 4);
        changes.push_back(change{data[0] % 64u, (data[1] & 4) != 0, kind,
                                 (static_cast<std::size_t>(data[2]) << 8 | data[3]) * repeat, false});
    }
    std::string seed(reinterpret_cast<const char*>(data), size);
    bool cuts_only = !changes.empty();
    bool grows_only = true;
    for (const change& c : changes) {
        cuts_only = cuts_only && c.kind == cut;
        grows_only = grows_only && c.kind == grow;
    }
    // Past a cut, a mapping reads zeros; without NUL bytes of its own the
    // text shows where they begin. Without CR and 0x1A either, each byte of
    // the text is the file's byte at its offset.
    for (char& c : seed) {
        if ((cuts_only || plain_bytes) && c == '\0')
            c = 'n';
        if (plain_bytes && (c == '\r' || c == '\x1A'))
            c = 'r';
    }
    static fuzz_run state;
    state = fuzz_run{};
    file_state& file = state.file;
    file = file_state{memfd_create("input", MFD_CLOEXEC), {}, 0};
    if (file.fd < 0)
        fail("memfd_create failed");
    for (std::size_t i = 0; i < repeat; ++i)
        file.content += seed;
    file.shortest = file.content.size();
    const std::string original = file.content;
    if (write(file.fd, original.data(), original.size()) != static_cast<ssize_t>(original.size()))
        fail("write failed");

    static text_input input;
    const std::string name = "/proc/self/fd/" + std::to_string(file.fd);
    if (open_text_input(name.c_str(), &input) != 0)
        fail("open failed");
    input.window_size = window_size;
    input.read_size = read_size;
    literal_finder literal = prepare_literal(expr.c_str());
    if (!skip)
        literal.skippable = false;
    std::vector<char> chunk(buffer_size);
    static char plain[4096];
    const sift_buffers buffers = {chunk.data(), chunk.size(), plain, skip ? sizeof plain : 0};

    state.changes = changes;
    state.seed = &seed;
    state.versions = {original};
    state.chunk = chunk.data();
    state.chunk_size = chunk.size();
    state.expr = &expr;
    run = &state;
    long long count = 0;
    apply_due(false, 0);
    // Each run goes to the end of the file as it then is; the changes not
    // yet made come after it, one a run.
    for (std::size_t runs = 0;; ++runs) {
        if (runs > changes.size() + 2)
            fail("the input never came to an end");
        count += sift(input, literal, buffers, {check_and_record, nullptr}).count;
        // A chunk ended where the file does, unless it ends a line.
        if (!file.content.empty() && file.content.back() != '\n')
            file.reader_met_end = true;
        if (!apply_next())
            break;
    }
    run = nullptr;

    const std::string& copied = state.copied;
    if (plain_bytes && expr.empty() && !is_a_reading(copied, state.version_at, state.versions))
        fail("what is copied must be a reading of the file as it was, without a hole");

    if (grows_only && !file.grown_after_end) {
        long long expected_count = 0;
        if (copied != copied_of(model_chunks(file.content, buffer_size), expr, &expected_count) ||
            count != expected_count)
            fail("what is copied differs from what the file gives");
    }
    if (cuts_only && expr.empty()) {
        const std::string whole = text_of(original, buffer_size);
        const std::string least = text_of(original.substr(0, file.shortest), buffer_size);
        if (copied.size() > whole.size() || copied.size() < least.size())
            fail("a file cut short must give its text up to at least its shortest");
        // A CR LF pair cut between its bytes gives the CR alone.
        const std::size_t same = copied.empty() ? 0 : copied.size() - 1;
        if (whole.compare(0, same, copied, 0, same) != 0 ||
            (!copied.empty() && copied.back() != whole[same] && !(copied.back() == '\r' && whole[same] == '\n')))
            fail("a file cut short must give its own text");
    }
    close(static_cast<int>(input.file.handle));
    close(file.fd);
    return 0;
}
