// Fuzzes the run over the text input on a real file, read through the
// mapped window, while the file is cut short, grown, cut and grown again,
// and written into: after a chunk is copied, after the loop's search and
// before the chunk it found is copied, or when the reader maps its next
// window. Pages cut away under the window fault for real.
//
// A run passes over the chunks that cannot hold the literal (or, for an
// empty literal, takes runs of plain lines whole), as linesift does, or
// copies every chunk, one by one. Checks on every run: each chunk copied
// holds the literal and has an LF only last. Where the file only grew, and
// not after a chunk ended where the file did, what is copied and its count
// are what the file as it ends up gives. For a run that copies every
// chunk: where the file was only cut short, the text copied, up to each
// chunk's first NUL, is the file's text from its start, and reaches at
// least as far as the shortest the file was.
//
// Where the file holds no NUL, CR or 0x1A (so that its text is its bytes),
// whatever it goes through, for a run that copies every chunk: no chunk
// holds a NUL, and what is copied is a reading of the file as it was,
// without a hole: each byte is one that the file held at its offset, in
// one of its versions up to the one of the chunk's copy, never an older
// one than the byte before came from, and they reach the end of the file
// as it ends up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

enum change_kind : std::uint8_t { cut, grow, overwrite, cut_and_grow };

// Where in the run a change is made: after a chunk (or a run of lines) is
// copied; after the loop's search of the bytes read (for the literal, or
// for the end of the text) has found its first occurrence or none, before
// the chunk it found is copied; or when the reader maps its next window.
enum change_point : std::uint8_t { after_a_copy, after_a_search, at_a_window };

struct change {
    std::size_t at; // applied at this event of its point: 0 is the first (before the run, for a copy)
    change_point point;
    change_kind kind;
    std::size_t amount;
    bool applied;
};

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
    std::size_t events[3] = {0, 0, 0}; // of each point, so far
    char* chunk; // the chunk buffer
    std::size_t chunk_size;
    bool poisoned; // 0xff after each chunk's NUL
    const std::string* expr;
    std::string copied;
    std::vector<std::size_t> version_at; // for each byte copied, the latest version then
};
fuzz_run* run = nullptr;

// Makes the changes due at the next event of the point.
void apply_due(change_point point)
{
    const std::size_t at = run->events[point]++;
    for (change& c : run->changes) {
        if (!c.applied && c.point == point && c.at == at) {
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

// Whether the chunk, up to its first NUL, holds expr; an empty expr is held
// by every chunk that does not begin with a NUL.
bool holds(const char* chunk, const std::string& expr)
{
    const std::string_view text(chunk);
    return expr.empty() ? !text.empty() : text.find(expr) != std::string_view::npos;
}

// The reader's hook: the changes due after the loop's search, and when the
// reader maps its next window.
void at_moment(text_moment moment)
{
    if (run != nullptr)
        apply_due(moment == text_moment::scanned ? after_a_search : at_a_window);
}

int check_and_record(void*, const char* data, std::size_t length)
{
    if (data == run->chunk) {
        const void* line_feed = std::memchr(data, '\n', length);
        if (line_feed != nullptr && line_feed != data + length - 1)
            fail("an LF may only be a chunk's last character");
        if (!holds(data, *run->expr))
            fail("a chunk copied must hold expr");
        // Where the file holds no NUL, every chunk is copied whole, its NUL
        // after its last character, and the buffer is poisoned again for the
        // next: a NUL the file never held that cut a chunk short shows with
        // the rest of the chunk after it, before the poison. The reader
        // copies as it looks for a line's end, and takes only the file's own
        // bytes of what it copied: past the chunk's NUL there may be NUL
        // bytes that the window showed past where those ended, and nothing
        // else.
        if (run->poisoned) {
            const char* last = run->chunk + run->chunk_size - 1;
            while (last > run->chunk && *last == '\xff')
                --last;
            for (const char* past = data + length; past <= last; ++past) {
                if (*past != '\0')
                    fail("a chunk must hold no NUL that the file never held");
            }
        }
        // A chunk cut short, or ending in a CR that no byte followed yet.
        if (data[length - 1] != '\n' && (length < run->chunk_size - 1 || data[length - 1] == '\r'))
            run->file.reader_met_end = true;
    }
    run->copied.append(data, length);
    run->version_at.resize(run->copied.size(), run->versions.size() - 1);
    if (data == run->chunk && run->poisoned)
        std::memset(run->chunk, '\xff', run->chunk_size);
    apply_due(after_a_copy);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t buffer_size = (data[0] & 1) != 0 ? 1024 : 2 + data[0] % 40;
    const std::size_t expr_length = data[1] % 5;
    // Now and then an expr that text repeating its start comes close to,
    // as the file's content repeated does: the search's filter then fails
    // often enough that the search changes course.
    const bool long_expr = (data[1] & 0x80) != 0;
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
    for (std::size_t i = 0; i < (long_expr ? expr_length + 2 : expr_length) && size > 0; ++i, ++data, --size)
        expr += static_cast<char>(*data == 0 ? 'a' : *data);
    if (long_expr)
        expr = near_repeat(expr);
    std::vector<change> changes;
    for (std::size_t i = 0; i < change_count && size >= 4; ++i, data += 4, size -= 4) {
        const change_kind kind = static_cast<change_kind>((only_kind && !changes.empty() ? changes[0].kind : data[1]) % 4);
        const change_point point = (data[1] & 4) != 0 ? after_a_search : (data[1] & 8) != 0 ? at_a_window : after_a_copy;
        changes.push_back(change{data[0] % 64u, point, kind, (static_cast<std::size_t>(data[2]) << 8 | data[3]) * repeat,
                                 false});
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
    input.hook = at_moment;
    // A run that passes over chunks looks for expr; one that does not
    // copies every chunk, so that all it reads is seen.
    const std::string wanted = skip ? expr : std::string();
    const literal sought = prepare_literal(wanted.c_str());
    std::vector<char> chunk(buffer_size, '\xff');
    static char plain[4096];
    const sift_buffers buffers = {chunk.data(), chunk.size(), plain, skip ? sizeof plain : 0};

    state.changes = changes;
    state.seed = &seed;
    state.versions = {original};
    state.chunk = chunk.data();
    state.chunk_size = chunk.size();
    state.poisoned = plain_bytes && wanted.empty();
    state.expr = &wanted;
    run = &state;
    long long count = 0;
    apply_due(after_a_copy);
    // Each run goes to the end of the file as it then is; the changes not
    // yet made come after it, one a run.
    for (std::size_t runs = 0;; ++runs) {
        if (runs > changes.size() + 2)
            fail("the input never came to an end");
        count += sift(input, sought, buffers, {check_and_record, nullptr}).count;
        // A chunk ended where the file does, unless it ends a line.
        if (!file.content.empty() && file.content.back() != '\n')
            file.reader_met_end = true;
        if (!apply_next())
            break;
    }
    run = nullptr;

    const std::string& copied = state.copied;
    if (plain_bytes && wanted.empty() && !is_a_reading(copied, state.version_at, state.versions))
        fail("what is copied must be a reading of the file as it was, without a hole");

    if (grows_only && !file.grown_after_end) {
        const copied_chunks model = model_copied(file.content, wanted, buffer_size);
        if (copied != model.bytes || count != model.count)
            fail("what is copied differs from what the file gives");
    }
    if (cuts_only && wanted.empty()) {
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
