#include "linesift/sift.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "linesift/text_input_test_support.h"
#include "testing/line_model.h"
#include "testing/scratch_dir.h"
#include "testing/target_platform.h"

// Shown in full where a run differs from the model.
std::ostream& operator<<(std::ostream& out, const copied_chunks& run)
{
    return out << run.count << " chunks: \"" << run.bytes << '"';
}

namespace {

// An output that records, and that calls `then` after each write.
struct recorder {
    copied_chunks run;
    int (*then)(recorder&) = nullptr;
    void* context = nullptr;
};

int record(void* context, const char* data, std::size_t length)
{
    recorder& to = *static_cast<recorder*>(context);
    to.run.bytes.append(data, length);
    return to.then != nullptr ? to.then(to) : 0;
}

// One run over the input, with a chunk buffer of buffer_size bytes and, for
// an empty expr, runs of plain lines through plain_size bytes (0: none).
copied_chunks sift_input(text_input& input, const std::string& expr, std::size_t buffer_size, std::size_t plain_size,
                      recorder& to)
{
    std::vector<char> chunk(buffer_size);
    std::vector<char> plain(plain_size);
    const sift_result result = sift(input, prepare_literal(expr.c_str()),
                                    {chunk.data(), chunk.size(), plain.data(), plain.size()}, {record, &to});
    to.run.count += result.count;
    EXPECT_EQ(result.write_error, 0);
    return to.run;
}

copied_chunks sift_file(const std::string& bytes, const std::string& expr, std::size_t read_size,
                     std::size_t buffer_size, bool mapped, std::size_t plain_size)
{
    scratch_dir dir;
    dir.write("input", bytes);
    static text_input input;
    EXPECT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    read_in_steps(input, read_size, mapped);
    recorder to;
    sift_input(input, expr, buffer_size, plain_size, to);
    close(static_cast<int>(input.file.handle));
    return to.run;
}

// Passing over chunks, and taking runs of plain lines whole, change
// nothing: not at chunk cuts, not for hits that span two chunks or two
// reads, not with CR LF pairs, NUL bytes or 0x1A in the text or in the
// literal, not for a literal longer than a chunk.
TEST(Sift, CopiesTheChunksThatHoldTheLiteral)
{
    std::mt19937 random(4242);
    const char alphabet[] = {'a', 'b', 'a', 'b', '\n', '\r', '\0', '\x1A'};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const std::size_t length = random() % 120;
        for (std::size_t i = 0; i < length; ++i)
            bytes += alphabet[random() % (round % 3 == 0 ? 8 : 7)];
        // In some rounds the literal holds a CR, an LF or a 0x1A too.
        std::string expr;
        const std::size_t expr_length = round % 4 == 0 ? 0 : 1 + random() % 3;
        for (std::size_t i = 0; i < expr_length; ++i)
            expr += "ab\r\nab\x1A"[random() % (round % 4 == 1 ? 7 : 2)];
        const std::size_t step = 1 + random() % 16;
        const std::size_t buffer_size = 2 + random() % 10;
        const bool mapped = round % 2 == 0;
        const std::size_t plain_size = round % 8 < 4 ? 0 : 1 + random() % 64;
        ASSERT_EQ(sift_file(bytes, expr, step, buffer_size, mapped, plain_size), model_copied(bytes, expr, buffer_size))
            << "round " << round << " expr " << ::testing::PrintToString(expr) << " bytes "
            << ::testing::PrintToString(bytes) << " step " << step << " buffer " << buffer_size;
    }
}

// The reader holds back a CR whose next byte it has not read, so the bytes
// it holds may end with a CR that a held-back CR follows. A chunk that ends
// with that CR holds a literal ending in a CR, and is not passed over: at
// the end of a read, of a window, and at every chunk size across both.
TEST(Sift, KeepsAChunkThatEndsWithTheCrBeforeAHeldBackCr)
{
    const std::size_t window = 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const char* expr : {"a\r", "xa\r", "\r", "a\r\n"}) {
        for (std::size_t buffer_size = 2; buffer_size <= 5; ++buffer_size) {
            for (std::size_t step = 1; step <= 6; ++step) {
                const std::string bytes = "b\na\r\rxa\r\r\nxa\r\r\r";
                ASSERT_EQ(sift_file(bytes, expr, step, buffer_size, false, 0), model_copied(bytes, expr, buffer_size))
                    << ::testing::PrintToString(expr) << " step " << step << " buffer " << buffer_size;
            }
            // The window's last two bytes are CR CR, and a line's chunk ends
            // with the first.
            for (std::size_t line = 1; line <= 4; ++line) {
                std::string bytes(window - 2 - line, 'b');
                bytes[bytes.size() - 1] = '\n';
                bytes += std::string(line - 1, 'x') + "a\r\r" + "tail\n";
                ASSERT_EQ(sift_file(bytes, expr, 4096, buffer_size, true, 0), model_copied(bytes, expr, buffer_size))
                    << ::testing::PrintToString(expr) << " line " << line << " buffer " << buffer_size;
            }
        }
    }
}

TEST(Sift, AgreesOnLongLinesAcrossLargeBlocks)
{
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        while (bytes.size() < 300000) {
            const std::size_t line = random() % 3000;
            for (std::size_t i = 0; i < line; ++i)
                bytes += static_cast<char>('a' + random() % 3);
            bytes += random() % 2 == 0 ? "\n" : "\r\n";
        }
        const std::string expr = round % 5 == 0 ? "" : std::string(1 + random() % 6, 'a') + "b";
        const bool mapped = round % 2 == 0;
        // Reads of 128 KiB, so that each input takes three (a full block
        // would take it in one).
        ASSERT_EQ(sift_file(bytes, expr, 128 * 1024, 1024, mapped, 64 * 1024), model_copied(bytes, expr, 1024))
            << "round " << round;
    }
}

// A failed write ends the run: nothing is read or written after it, and
// what it failed on is counted, as it was copied: a chunk, or a run of
// plain lines (the first chunk is read alone, as no bytes were read
// before it).
TEST(Sift, EndsAtAWriteThatFails)
{
    struct failure_case {
        const char* expr;
        std::size_t plain_size;
        int failing_write; // 1: the first
        long long count;
        const char* copied;
    };
    const failure_case cases[] = {
        {"o", 0, 1, 1, "one\n"},
        {"", 0, 2, 2, "one\ntwo\n"},
        {"", 1024, 2, 3, "one\ntwo\nthree\n"},
    };
    for (const failure_case& c : cases) {
        scratch_dir dir;
        dir.write("input", "one\ntwo\nthree\n\rfour\n");
        static text_input input;
        ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
        int writes_left = c.failing_write;
        recorder to;
        to.context = &writes_left;
        to.then = [](recorder& r) { return --*static_cast<int*>(r.context) == 0 ? ENOSPC : 0; };
        char chunk[1024];
        std::vector<char> plain(c.plain_size);
        const sift_result result =
            sift(input, prepare_literal(c.expr), {chunk, sizeof chunk, plain.data(), plain.size()}, {record, &to});
        EXPECT_EQ(result.write_error, ENOSPC);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(to.run.bytes, c.copied) << c.expr;
        close(static_cast<int>(input.file.handle));
    }
}

// The bytes a file grows back by, written once at `at`.
struct growth {
    int file;
    const std::string* grown;
    std::size_t at;
    bool done;
};

void grow_back(growth& g)
{
    if (!g.done && pwrite(g.file, g.grown->data(), g.grown->size(), static_cast<off_t>(g.at)) ==
                       static_cast<ssize_t>(g.grown->size()))
        g.done = true;
}

// The file is cut short while the reader is in its last window, at
// `reader_at`, and grown back: what is delivered is a reading of the file
// as it was, without a hole and without a byte it did not hold. Bytes taken
// before the cut stand; from where the file then ended (or from where the
// reader was, if that is further on) it is read as it has grown. The rest
// of the page where the file ends after the cut reads as zeros without a
// fault; a page past it faults.
TEST(Sift, ReadsAFileCutShortAndGrownBackWithoutAHole)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct race_case {
        const char* what;
        std::size_t size; // the file's size before the cut
        std::size_t cut_to;
        const char* expr; // empty: every chunk is copied
        std::size_t buffer_size;
        bool plain_lines; // runs of plain lines are taken whole
        bool cr_at_cut; // the last byte left by the cut is a CR, and the growth begins with an LF
        bool grown_after_a_write; // or after the run has come to the end of the file cut short
    };
    const std::size_t reader_at = 2 * page + 803;
    const race_case cases[] = {
        {"a chunk runs into the rest of the last page", 3 * page + 3000, 2 * page + 1000, "", 1024, false, false,
         false},
        {"a search passes over the rest of the last page", 2 * page + 3000, 2 * page + 1000, "needle", 8, false,
         false, false},
        {"a search meets a page cut away", 3 * page + 3000, 2 * page + 1000, "needle", 8, false, false, false},
        {"the reader is past where the file was cut", 3 * page + 3000, page + 904, "", 1024, false, false, false},
        {"the reader is past where the file was cut, searching", 3 * page + 3000, page + 904, "needle", 8, false,
         false, false},
        {"a CR LF pair split by the cut, grown back before the reader gets there", 3 * page + 3000,
         2 * page + 2303, "", 1024, true, true, true},
    };
    std::string grown = "\n";
    while (grown.size() < 4 * page)
        grown += "needle\n";
    for (const race_case& c : cases) {
        // Short lines up to where the reader waits, then one long line.
        std::string original;
        while (original.size() < reader_at)
            original += "abcdef\n";
        ASSERT_EQ(original.size(), reader_at);
        original += std::string(c.size - reader_at - 1, 'x') + "\n";
        if (c.cr_at_cut)
            original[c.cut_to - 1] = '\r';

        scratch_dir dir;
        dir.write("input", original);
        static text_input input;
        ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
        read_in_steps(input, 4096, true);
        // Every chunk up to where the reader waits, where the output stops
        // the run.
        struct waiting {
            const text_input& input;
            std::size_t reader_at;
        } wait = {input, reader_at};
        recorder before;
        before.context = &wait;
        before.then = [](recorder& to) {
            const waiting& at = *static_cast<const waiting*>(to.context);
            return window_reader_at(at.input) < static_cast<long long>(at.reader_at) ? 0 : ECANCELED;
        };
        std::vector<char> chunk(c.buffer_size);
        ASSERT_EQ(sift(input, prepare_literal(""), {chunk.data(), chunk.size(), nullptr, 0}, {record, &before})
                      .write_error,
                  ECANCELED);
        ASSERT_EQ(window_reader_at(input), static_cast<long long>(reader_at));
        ASSERT_TRUE(reads_through_windows(input)) << c.what;

        const int file = open((dir / "input").c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(file, static_cast<off_t>(c.cut_to)), 0);
        growth grow = {file, &grown, c.cut_to, false};
        recorder after;
        if (c.grown_after_a_write) {
            after.context = &grow;
            after.then = [](recorder& to) {
                grow_back(*static_cast<growth*>(to.context));
                return 0;
            };
        }
        const std::size_t plain_size = c.plain_lines ? 16 * 1024 : 0;
        sift_input(input, c.expr, c.buffer_size, plain_size, after);
        grow_back(grow);
        ASSERT_TRUE(grow.done) << c.what;
        close(file);
        sift_input(input, c.expr, c.buffer_size, plain_size, after);
        close(static_cast<int>(input.file.handle));

        const std::size_t kept = std::max(c.cut_to, reader_at);
        const std::string reading = original.substr(0, kept) + (original.substr(0, c.cut_to) + grown).substr(kept);
        if (c.expr[0] == '\0')
            EXPECT_TRUE(before.run.bytes + after.run.bytes == model_copied(reading, "", c.buffer_size).bytes) << c.what;
        else
            EXPECT_EQ(after.run, model_copied(reading, c.expr, c.buffer_size)) << c.what;
    }
}

} // namespace
