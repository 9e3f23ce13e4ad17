#include "linesift/text_input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linesift/match.h"
#include "testing/line_model.h"
#include "testing/scratch_dir.h"

namespace {

// A file is read into the block with reads of `step` bytes, or mapped in
// windows of two pages.
void read_in_steps(text_input& input, std::size_t step, bool mapped)
{
    input.read_size = step;
    input.window_size = mapped ? 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The chunks of the file's bytes, each up to its first NUL, read in the
// given steps and chunk buffer size.
std::vector<std::string> chunks_of(const std::string& bytes, std::size_t read_size, std::size_t buffer_size = 1024,
                                   bool mapped = false)
{
    scratch_dir dir;
    dir.write("input", bytes);
    static text_input input;
    EXPECT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    read_in_steps(input, read_size, mapped);
    std::vector<std::string> chunks;
    std::vector<char> buffer(buffer_size);
    while (read_line_chunk(buffer.data(), buffer.size(), input) != nullptr)
        chunks.emplace_back(buffer.data());
    // The end is not remembered, and asking again still finds nothing.
    EXPECT_EQ(read_line_chunk(buffer.data(), buffer.size(), input), nullptr);
    close(static_cast<int>(input.file.handle));
    return chunks;
}

using chunk_list = std::vector<std::string>;

TEST(ReadLineChunk, TranslatesLineEndsAtEveryReadSize)
{
    struct input_case {
        std::string bytes;
        chunk_list chunks;
    };
    const input_case cases[] = {
        {"", {}},
        {"one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"a\rb\n", {"a\rb\n"}},
        {"a\r\r\nb", {"a\r\n", "b"}},
        {"last line", {"last line"}},
        {"ends in CR\r", {"ends in CR\r"}},
        {"\r", {"\r"}},
        {"\r\r", {"\r\r"}},
        {"x\r\n\r\n", {"x\n", "\n"}},
        {"keep\nthis\x1A" "dropped\nnever\n", {"keep\n", "this"}},
        {"\x1A" "all gone\n", {}},
        {"cr then end\r\x1A" "x", {"cr then end\r"}},
        {"\n\n", {"\n", "\n"}},
    };
    for (const input_case& c : cases) {
        for (const bool mapped : {false, true}) {
            for (std::size_t step : {1u, 2u, 3u, 4u, 5u, 7u, 4096u})
                EXPECT_EQ(chunks_of(c.bytes, step, 1024, mapped), c.chunks)
                    << "step " << step << (mapped ? " mapped" : "") << " input " << c.bytes;
        }
    }
}

TEST(ReadLineChunk, CutsLongLinesAt1023Characters)
{
    const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a'), a2500(2500, 'a');
    for (const bool mapped : {false, true}) {
        for (std::size_t step : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, text_block_size}) {
            EXPECT_EQ(chunks_of(a1022 + "\n", step, 1024, mapped), (chunk_list{a1022 + "\n"}));
            EXPECT_EQ(chunks_of(a1023 + "\n", step, 1024, mapped), (chunk_list{a1023, "\n"}));
            EXPECT_EQ(chunks_of(a1024 + "\n", step, 1024, mapped), (chunk_list{a1023, "a\n"}));
            EXPECT_EQ(chunks_of(a2500 + "\r\nz", step, 1024, mapped),
                      (chunk_list{a1023, a1023, std::string(454, 'a') + "\n", "z"}));
        }
    }
}

TEST(ReadLineChunk, TranslatesAPairSplitAcrossTwoBlocks)
{
    // The CR is the 4096th byte of the first block, or window.
    const std::string bytes = std::string(4095, 'b') + "\r\nnext\n";
    for (const bool mapped : {false, true})
        EXPECT_EQ(chunks_of(bytes, 4096, 8192, mapped), (chunk_list{std::string(4095, 'b') + "\n", "next\n"}));
}

// Windows of two pages start at every page: CR LF pairs, lone CRs, 0x1A
// and long lines fall on and around their edges.
TEST(ReadLineChunk, ReadsAcrossMappedWindows)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::mt19937 random(1221);
    const char* marks[] = {"\r\n", "\r", "\n", "\x1A", "\r\x1A", "\n\r"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes(3 * page + random() % (2 * page), 'w');
        for (std::size_t i = 0; i < bytes.size(); i += 1 + random() % 1500)
            bytes[i] = '\n';
        const std::size_t edge = (1 + random() % 3) * page - 3 + random() % 6;
        const std::string mark = round % 10 == 0 ? marks[3] : marks[random() % 6];
        bytes.replace(std::min(edge, bytes.size() - mark.size()), mark.size(), mark);
        const std::size_t buffer_size = round % 2 == 0 ? 1024 : 2 + random() % 8;
        ASSERT_EQ(chunks_of(bytes, 1, buffer_size, true), model_chunks(bytes, buffer_size))
            << "round " << round << " edge " << edge;
    }
}

TEST(ReadLineChunk, DeliversNulBytesInsideTheChunk)
{
    scratch_dir dir;
    dir.write("input", std::string("ab\0cd\nx\n", 8));
    static text_input input;
    ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    char buffer[1024];
    std::memset(buffer, '~', sizeof buffer);
    ASSERT_EQ(read_line_chunk(buffer, sizeof buffer, input), buffer);
    EXPECT_EQ(std::string(buffer, 7), std::string("ab\0cd\n\0", 7));
    ASSERT_EQ(read_line_chunk(buffer, sizeof buffer, input), buffer);
    EXPECT_STREQ(buffer, "x\n");
    close(static_cast<int>(input.file.handle));
}

TEST(ReadLineChunk, LeavesTheBufferUntouchedAtTheEnd)
{
    scratch_dir dir;
    dir.write("input", "");
    static text_input input;
    ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    char buffer[16] = "untouched";
    EXPECT_EQ(read_line_chunk(buffer, sizeof buffer, input), nullptr);
    EXPECT_STREQ(buffer, "untouched");
    close(static_cast<int>(input.file.handle));
}


TEST(ReadLineChunk, AgreesWithAPlainModelOnRandomText)
{
    std::mt19937 random(20261220);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\x1A'};
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const std::size_t length = random() % 60;
        for (std::size_t i = 0; i < length; ++i)
            bytes += alphabet[random() % (round % 2 == 0 ? 5 : 6)];
        const std::size_t step = 1 + random() % 9;
        const std::size_t buffer_size = 2 + random() % 8;
        const bool mapped = round % 4 < 2;
        ASSERT_EQ(chunks_of(bytes, step, buffer_size, mapped), model_chunks(bytes, buffer_size))
            << "step " << step << " buffer " << buffer_size << " round " << round;
    }
}

// The chunks that main's loop copies, with or without passing over the
// chunks that cannot hold expr.
chunk_list matching_chunks(const std::string& bytes, const std::string& expr, std::size_t read_size,
                           std::size_t buffer_size, bool skip, bool mapped = false)
{
    scratch_dir dir;
    dir.write("input", bytes);
    static text_input input;
    EXPECT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    read_in_steps(input, read_size, mapped);
    const literal_finder literal = prepare_literal(expr.c_str());
    chunk_list chunks;
    std::vector<char> buffer(buffer_size);
    for (;;) {
        const std::size_t occurrence = skip ? skip_to_candidate(input, literal, buffer.size()) : no_occurrence;
        if (read_line_chunk(buffer.data(), buffer.size(), input) == nullptr)
            break;
        if (chunk_matches_from(buffer.data(), std::strlen(buffer.data()), literal, occurrence))
            chunks.emplace_back(buffer.data());
    }
    close(static_cast<int>(input.file.handle));
    return chunks;
}

// Passing over chunks changes nothing: not at chunk cuts, not for hits that
// span two chunks or two reads, not with CR LF pairs, NUL bytes or 0x1A.
TEST(SkipToCandidate, FindsTheChunksThatReadingEveryChunkFinds)
{
    std::mt19937 random(4242);
    const char alphabet[] = {'a', 'b', 'a', 'b', '\n', '\r', '\0', '\x1A'};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const std::size_t length = random() % 120;
        for (std::size_t i = 0; i < length; ++i)
            bytes += alphabet[random() % (round % 3 == 0 ? 8 : 7)];
        std::string expr;
        const std::size_t expr_length = 1 + random() % 3;
        for (std::size_t i = 0; i < expr_length; ++i)
            expr += "ab"[random() % 2];
        const std::size_t step = 1 + random() % 16;
        const std::size_t buffer_size = 2 + random() % 10;
        const bool mapped = round % 2 == 0;
        ASSERT_EQ(matching_chunks(bytes, expr, step, buffer_size, true, mapped),
                  matching_chunks(bytes, expr, step, buffer_size, false, mapped))
            << "round " << round << " expr " << expr << " step " << step << " buffer " << buffer_size;
    }
}

TEST(SkipToCandidate, AgreesOnLongLinesAcrossLargeBlocks)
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
        const std::string expr = std::string(1 + random() % 6, 'a') + "b";
        const bool mapped = round % 2 == 0;
        ASSERT_EQ(matching_chunks(bytes, expr, text_block_size, 1024, true, mapped),
                  matching_chunks(bytes, expr, text_block_size, 1024, false, mapped))
            << "round " << round;
    }
}

// Every chunk from where the reader is to the end of the input, each up to
// its first NUL.
chunk_list rest_of(text_input& input, std::size_t buffer_size = 1024)
{
    chunk_list chunks;
    std::vector<char> buffer(buffer_size);
    while (read_line_chunk(buffer.data(), buffer.size(), input) != nullptr)
        chunks.emplace_back(buffer.data());
    return chunks;
}

// /proc/self/mem reads the process's memory at the offset of an address, and
// fails with EIO where nothing can be read there: here the page of a file
// mapping past the file's end. The text lies just before it.
TEST(ReadLineChunk, DeliversWhatCameBeforeAReadThatFails)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct error_case {
        std::string before;
        chunk_list chunks;
    };
    const error_case cases[] = {
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\na chunk begun", {"a\n", "a chunk begun"}},
        {"a CR held\r", {"a CR held\r"}},
        {std::string(1500, 'x'), {std::string(1023, 'x'), std::string(477, 'x')}},
        {"", {}},
    };
    scratch_dir dir;
    for (const error_case& c : cases) {
        for (const std::size_t step : {1u, 3u, 4096u}) {
            dir.write("page", std::string(page - c.before.size(), '-') + c.before);
            const int backing = open((dir / "page").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(backing, 0);
            void* mapped = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, backing, 0);
            ASSERT_NE(mapped, MAP_FAILED);
            static text_input input;
            ASSERT_EQ(open_text_input("/proc/self/mem", &input), 0);
            read_in_steps(input, step, false);
            const auto text_at = reinterpret_cast<std::uintptr_t>(mapped) + page - c.before.size();
            ASSERT_EQ(lseek(static_cast<int>(input.file.handle), static_cast<off_t>(text_at), SEEK_SET),
                      static_cast<off_t>(text_at));
            EXPECT_EQ(rest_of(input), c.chunks) << "step " << step << " text " << c.before;
            EXPECT_EQ(input.read_error, EIO);
            // Nothing follows, however often it is asked.
            EXPECT_EQ(rest_of(input), chunk_list{});
            EXPECT_EQ(input.read_error, EIO);
            close(static_cast<int>(input.file.handle));
            munmap(mapped, 2 * page);
            close(backing);
        }
    }
}

// Where the reader's thread is in a system call, poll's number; -1 when it
// is not.
long polling_call(pid_t thread)
{
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    state >> number;
    return number == SYS_poll || number == SYS_ppoll ? number : -1;
}

// A descriptor that someone else made non-blocking fails a read with EAGAIN
// while the pipe is empty: the reader waits for bytes, as on any other.
TEST(ReadLineChunk, WaitsForBytesOnANonBlockingPipe)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    static text_input input;
    ASSERT_EQ(open_text_input(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), &input), 0);
    close(ends[0]);
    const int fd = static_cast<int>(input.file.handle);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    char probe;
    ASSERT_EQ(read(fd, &probe, 1), -1);
    ASSERT_EQ(errno, EAGAIN);

    // The writer writes when the reader waits in poll (or, at the latest,
    // after 10 s: the chunks must be the same either way).
    const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread writer([&] {
        auto when_waiting = [&] {
            for (int wait = 0; wait < 10000 && polling_call(reader) < 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        when_waiting();
        EXPECT_EQ(write(ends[1], "a\nb", 3), 3);
        when_waiting();
        close(ends[1]);
    });
    const chunk_list chunks = rest_of(input);
    writer.join();
    EXPECT_EQ(chunks, (chunk_list{"a\n", "b"}));
    EXPECT_EQ(input.read_error, 0);
    close(fd);
}

// The file is cut short while the reader is in its last window, at
// `reader_at`, and grown back between two calls: what is delivered is a
// reading of the file as it was, without a hole and without a byte it did
// not hold. Bytes taken before the cut stand; from where the file then
// ended (or from where the reader was, if that is further on) it is read as
// it has grown. The rest of the page where the file ends after the cut
// reads as zeros without a fault; a page past it faults.
TEST(ReadLineChunk, ReadsAFileCutShortAndGrownBackWithoutAHole)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct race_case {
        const char* what;
        std::size_t size; // the file's size before the cut
        std::size_t cut_to;
        const char* expr; // empty: every chunk is read
        std::size_t buffer_size;
        bool plain_lines; // runs of plain lines are taken first, as linesift does for an empty expr
        bool cr_at_cut; // the last byte left by the cut is a CR, and the growth begins with an LF
        std::size_t steps_before_growth; // 0: to the end of the file cut short
    };
    const std::size_t reader_at = 2 * page + 803;
    const race_case cases[] = {
        {"a chunk runs into the rest of the last page", 3 * page + 3000, 2 * page + 1000, "", 1024, false, false, 0},
        {"a search passes over the rest of the last page", 2 * page + 3000, 2 * page + 1000, "needle", 8, false,
         false, 0},
        {"a search meets a page cut away", 3 * page + 3000, 2 * page + 1000, "needle", 8, false, false, 0},
        {"the reader is past where the file was cut", 3 * page + 3000, page + 904, "", 1024, false, false, 0},
        {"the reader is past where the file was cut, searching", 3 * page + 3000, page + 904, "needle", 8, false,
         false, 0},
        {"a CR LF pair split by the cut, grown back before the reader gets there", 3 * page + 3000,
         2 * page + 2303, "", 1024, true, true, 1},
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
        std::string delivered;
        std::vector<char> buffer(c.buffer_size);
        while (input.window_offset + static_cast<long long>(input.start) < static_cast<long long>(reader_at)) {
            ASSERT_NE(read_line_chunk(buffer.data(), buffer.size(), input), nullptr);
            delivered += buffer.data();
        }
        ASSERT_EQ(input.window_offset + static_cast<long long>(input.start), static_cast<long long>(reader_at));
        ASSERT_TRUE(input.mapping) << c.what;

        const int file = open((dir / "input").c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(file, static_cast<off_t>(c.cut_to)), 0);
        // Steps of main's loop, cut short; then, grown back, to the new end.
        const literal_finder literal = prepare_literal(c.expr);
        chunk_list matched;
        static char run[16 * 1024];
        auto read_on = [&](std::size_t steps) {
            for (std::size_t step = 0; steps == 0 || step < steps; ++step) {
                long long run_chunks = 0;
                if (c.plain_lines) {
                    if (const std::size_t length = take_plain_lines(input, run, sizeof run, buffer.size(), &run_chunks)) {
                        delivered.append(run, length);
                        continue;
                    }
                }
                const std::size_t occurrence = skip_to_candidate(input, literal, buffer.size());
                std::memset(buffer.data(), '\xff', buffer.size());
                if (read_line_chunk(buffer.data(), buffer.size(), input) == nullptr)
                    return;
                // The file holds no NUL (nor 0xff): the chunk ends at the
                // first, before the bytes the reader did not touch.
                const std::size_t length = std::strlen(buffer.data());
                EXPECT_TRUE(length + 1 == buffer.size() || buffer[length + 1] == '\xff')
                    << c.what << ": a NUL the file never held, after " << buffer.data();
                delivered += buffer.data();
                if (chunk_matches_from(buffer.data(), length, literal, occurrence))
                    matched.emplace_back(buffer.data());
            }
        };
        read_on(c.steps_before_growth);
        ASSERT_EQ(pwrite(file, grown.data(), grown.size(), static_cast<off_t>(c.cut_to)),
                  static_cast<ssize_t>(grown.size()));
        close(file);
        read_on(0);
        close(static_cast<int>(input.file.handle));

        const std::size_t kept = std::max(c.cut_to, reader_at);
        const std::string reading = original.substr(0, kept) + (original.substr(0, c.cut_to) + grown).substr(kept);
        if (c.expr[0] == '\0') {
            std::string text;
            for (const std::string& chunk : model_chunks(reading, c.buffer_size))
                text += chunk;
            EXPECT_TRUE(delivered == text) << c.what;
        } else {
            // The last chunk before the cut ends there: the lines of the
            // growth are whole chunks either way.
            EXPECT_EQ(matched, matching_chunks(reading, c.expr, 4096, c.buffer_size, false)) << c.what;
        }
    }
}

// On a character device a 0x1A ends only the read it came in.
TEST(ReadLineChunk, GoesOnAfter1AOnATerminal)
{
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(grantpt(controller), 0);
    ASSERT_EQ(unlockpt(controller), 0);
    static text_input input;
    ASSERT_EQ(open_text_input(ptsname(controller), &input), 0);
    EXPECT_TRUE(input.file.is_device);
    // Line at a time, bytes as typed.
    struct termios mode;
    tcgetattr(static_cast<int>(input.file.handle), &mode);
    mode.c_lflag = ICANON;
    mode.c_iflag = 0;
    tcsetattr(static_cast<int>(input.file.handle), TCSANOW, &mode);

    const char typed[] = "ab\x1Alost\nnext\n";
    ASSERT_EQ(write(controller, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    char buffer[1024];
    ASSERT_NE(read_line_chunk(buffer, sizeof buffer, input), nullptr);
    EXPECT_STREQ(buffer, "abnext\n");
    close(static_cast<int>(input.file.handle));
    close(controller);
}

} // namespace
