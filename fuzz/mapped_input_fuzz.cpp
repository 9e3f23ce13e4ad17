// Fuzzes the text input on a real file, read through the mapped window,
// while the file is cut short, grown, cut and grown again, and written into
// between the calls, and also between the search and the copy of a chunk.
// Pages cut away under the window fault for real.
//
// Runs pass over the chunks that cannot hold the literal (or, for an empty
// literal, take runs of plain lines whole), as linesift does, or read every
// chunk. Checks on every run: the chunk rules, and that each
// chunk's match is what a full test of the chunk gives. Where the file only
// grew, and not after a chunk ended where the file did, the chunks (or the
// matching chunks) are those of the file as it ends up. Where it was only
// cut short, the text delivered, up to each chunk's first NUL, is the
// file's text from its start, and reaches at least as far as the shortest
// the file was.
//
// Where the file holds no NUL, CR or 0x1A (so that its text is its bytes),
// whatever it goes through: no chunk holds a NUL, and where every chunk is
// read, what is delivered is a reading of the file as it was, without a
// hole: each byte is one that the file held at its offset, in one of its
// versions up to the one of the chunk's call, never an older one than the
// byte before came from, and they reach the end of the file as it ends up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "fuzz/plain_lines.h"
#include "linesift/literal.h"
#include "linesift/match.h"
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
    std::size_t call;     // applied at this call of the loop
    bool between;         // between the search and the copy, or before both
    change_kind kind;
    std::size_t amount;
};

std::vector<std::string> matching(const std::vector<std::string>& chunks, const std::string& expr)
{
    std::vector<std::string> matched;
    for (const std::string& chunk : chunks) {
        if (chunk_matches(chunk.c_str(), expr.c_str()))
            matched.emplace_back(chunk.c_str());
    }
    return matched;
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

} // namespace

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
                                 (static_cast<std::size_t>(data[2]) << 8 | data[3]) * repeat});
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
    file_state file{memfd_create("input", MFD_CLOEXEC), {}, 0};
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
    const literal_finder literal = prepare_literal(expr.c_str());

    std::vector<char> buffer(buffer_size);
    std::vector<std::string> chunks;
    std::vector<std::string> matched;
    std::string delivered; // each chunk up to its first NUL
    std::vector<std::string> versions = {original}; // what the file held after each change
    std::vector<std::size_t> version_at; // for each byte delivered, the latest version then
    std::size_t applied = 0;
    std::size_t most_bytes = original.size();
    for (const change& c : changes)
        most_bytes += c.amount % 9000;
    for (std::size_t call = 0;; ++call) {
        if (call > 2 * most_bytes + 200)
            fail("the input never came to an end");
        auto apply_due = [&](bool between) {
            for (std::size_t i = 0; i < changes.size(); ++i) {
                const change& c = changes[i];
                if (c.call == call && c.between == between) {
                    apply(file, c, seed);
                    versions.push_back(file.content);
                    ++applied;
                }
            }
        };
        apply_due(false);
        if (skip && expr.empty()) {
            // As linesift does for an empty expr: runs of plain lines whole.
            const std::vector<std::string> lines = take_plain_chunks(input, buffer.size());
            for (const std::string& line : lines) {
                chunks.push_back(line);
                matched.push_back(line);
                delivered += line;
                version_at.resize(delivered.size(), versions.size() - 1);
            }
            if (!lines.empty())
                continue;
        }
        const std::size_t occurrence = skip ? skip_to_candidate(input, literal, buffer.size()) : no_occurrence;
        apply_due(true);
        std::memset(buffer.data(), '\xff', buffer.size());
        if (read_line_chunk(buffer.data(), buffer.size(), input) == nullptr) {
            bool later = false;
            for (const change& c : changes)
                later = later || c.call > call;
            if (!later)
                break;
            continue;
        }
        const char* nul = static_cast<const char*>(std::memchr(buffer.data(), '\0', buffer.size()));
        std::size_t length = buffer.size() - 1;
        while (length > 0 && buffer[length] != '\0')
            --length;
        if (nul == nullptr || buffer[length] != '\0' || length == 0)
            fail("a chunk must hold 1 to size - 1 characters and a NUL");
        for (std::size_t i = length + 1; i < buffer.size(); ++i) {
            if (buffer[i] != '\xff')
                fail("a chunk must end at its NUL");
        }
        const std::string chunk(buffer.data(), length);
        if (plain_bytes && nul != buffer.data() + length)
            fail("a chunk must hold no NUL that the file never held");
        const std::size_t line_feed = chunk.find('\n');
        if (line_feed != std::string::npos && line_feed != length - 1)
            fail("an LF may only be a chunk's last character");
        const std::size_t string_length = std::strlen(buffer.data());
        const bool matches = chunk_matches_from(buffer.data(), string_length, literal, occurrence);
        if (matches != chunk_matches(buffer.data(), expr.c_str()))
            fail("a chunk's match must be what a full test of it gives");
        if (matches)
            matched.emplace_back(buffer.data());
        // A chunk cut short, or ending in a CR that no byte followed yet.
        if (chunk.back() != '\n' && (length < buffer.size() - 1 || chunk.back() == '\r'))
            file.reader_met_end = true;
        chunks.push_back(chunk);
        delivered.append(buffer.data(), string_length);
        version_at.resize(delivered.size(), versions.size() - 1);
    }

    if (plain_bytes && (!skip || expr.empty()) && !is_a_reading(delivered, version_at, versions))
        fail("what is delivered must be a reading of the file as it was, without a hole");

    if (grows_only && !file.grown_after_end) {
        const std::vector<std::string> model = model_chunks(file.content, buffer_size);
        if (skip ? matched != matching(model, expr) : chunks != model)
            fail("the chunks differ from those of the file");
    }
    if (cuts_only && !skip) {
        const std::string whole = text_of(original, buffer_size);
        const std::string least = text_of(original.substr(0, file.shortest), buffer_size);
        if (delivered.size() > whole.size() || delivered.size() < least.size())
            fail("a file cut short must give its text up to at least its shortest");
        // A CR LF pair cut between its bytes gives the CR alone.
        const std::size_t same = delivered.empty() ? 0 : delivered.size() - 1;
        if (whole.compare(0, same, delivered, 0, same) != 0 ||
            (!delivered.empty() && delivered.back() != whole[same] &&
             !(delivered.back() == '\r' && whole[same] == '\n')))
            fail("a file cut short must give its own text");
    }
    close(static_cast<int>(input.file.handle));
    close(file.fd);
    return 0;
}
