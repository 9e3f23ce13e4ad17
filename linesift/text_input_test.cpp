#include "linesift/text_input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linesift/text_input_test_support.h"
#include "testing/line_model.h"
#include "testing/scratch_dir.h"
#include "testing/target_platform.h"

namespace {

// The chunks of the file's bytes, each up to its first NUL, read in the
// given steps and chunk buffer size.
std::vector<std::string> chunks_of(const std::string& bytes, std::size_t read_size, std::size_t buffer_size = 1024,
                                   bool mapped = false, std::size_t window_pages = 2)
{
    scratch_dir dir;
    dir.write("input", bytes);
    static text_input input;
    EXPECT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
    read_in_steps(input, read_size, mapped, window_pages);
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

// Every chunk from where the reader is to the end of the input (or the
// next `most` of them), each up to its first NUL.
chunk_list rest_of(text_input& input, std::size_t buffer_size = 1024, std::size_t most = SIZE_MAX)
{
    chunk_list chunks;
    std::vector<char> buffer(buffer_size);
    while (chunks.size() < most && read_line_chunk(buffer.data(), buffer.size(), input) != nullptr)
        chunks.emplace_back(buffer.data());
    return chunks;
}

// The model's chunks as the reader's caller sees them: up to the first NUL.
chunk_list seen_chunks(const std::string& bytes, std::size_t buffer_size)
{
    chunk_list chunks = model_chunks(bytes, buffer_size);
    for (std::string& chunk : chunks)
        chunk.resize(std::strlen(chunk.c_str()));
    return chunks;
}

// A chunk that ends in a NUL is checked by a read of the page after the
// NUL; where that page is the window's last, the window ends before it. The
// NUL bytes lie everywhere, with CRs, a 0x1A and line ends around the edges
// of pages and windows.
TEST(ReadLineChunk, TakesNulBytesAtTheEdgesOfPagesAndWindows)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::mt19937 random(4099);
    const std::string marks[] = {"\r\n", "\r", std::string("\0\r", 2), std::string("\r\0", 2), "\x1A",
                                 std::string("\0\x1A", 2), "\n"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes(page + random() % (5 * page), 'n');
        for (char& c : bytes)
            c = random() % 3 == 0 ? '\0' : 'n';
        for (std::size_t i = 0; i < bytes.size(); i += 1 + random() % 1500)
            bytes[i] = '\n';
        for (int edges = 0; edges < 3; ++edges) {
            const std::string& mark = marks[random() % 7];
            const std::size_t edge = (1 + random() % 5) * page - 3 + random() % 6;
            if (edge + mark.size() <= bytes.size())
                bytes.replace(edge, mark.size(), mark);
        }
        const std::size_t buffer_size = round % 2 == 0 ? 1024 : 2 + random() % 8;
        const std::size_t window_pages = round % 3 == 0 ? 4 : 2;
        const std::size_t step = round % 4 == 0 ? 1 : 4096;
        ASSERT_EQ(chunks_of(bytes, step, buffer_size, true, window_pages), seen_chunks(bytes, buffer_size))
            << "round " << round << " buffer " << buffer_size << " window pages " << window_pages;
    }
}

// The file is cut short ahead of the reader, within the window it reads or
// past it, and may then grow again. Every chunk of it ends in a NUL, as do
// those that the zeros past a cut would make: none of those is delivered,
// and what is delivered is the file up to the cut and then what it grew by.
TEST(ReadLineChunk, DeliversNoZerosPastWhereAFileIsCutShort)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    scratch_dir dir;
    for (const std::size_t buffer_size : {std::size_t{8}, std::size_t{1024}}) {
        const std::size_t cut_size = buffer_size - 1;
        std::string bytes;
        for (std::size_t i = 0; bytes.size() < 7 * page; ++i)
            bytes += std::string(cut_size - 1, static_cast<char>('a' + i % 26)) + '\0';
        for (const std::size_t window_pages : {2u, 4u}) {
            // Where the reader is: in the first page of a window, just before
            // its last page, in its last page.
            for (const std::size_t reader_at : {std::size_t{0}, page - 50, 2 * page - cut_size, 2 * page + 100,
                                                4 * page - 3 * cut_size}) {
                const std::size_t read_chunks = reader_at / cut_size;
                for (const std::size_t ahead : {std::size_t{1}, std::size_t{30}, page / 2, page - 1, page, page + 1,
                                                2 * page + 10}) {
                    for (const bool grow : {false, true}) {
                        dir.write("input", bytes);
                        static text_input input;
                        ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
                        read_in_steps(input, 100, true, window_pages);
                        chunk_list chunks = rest_of(input, buffer_size, read_chunks);
                        const std::size_t cut = read_chunks * cut_size + ahead;
                        ASSERT_EQ(truncate((dir / "input").c_str(), static_cast<off_t>(cut)), 0);
                        std::string expected = bytes.substr(0, cut);
                        if (grow) {
                            const std::string more = "grown\n" + std::string(page, 'g');
                            const int appender = open((dir / "input").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                            ASSERT_EQ(write(appender, more.data(), more.size()), static_cast<ssize_t>(more.size()));
                            close(appender);
                            expected += more;
                        }
                        const chunk_list rest = rest_of(input, buffer_size);
                        chunks.insert(chunks.end(), rest.begin(), rest.end());
                        EXPECT_EQ(chunks, seen_chunks(expected, buffer_size))
                            << "buffer " << buffer_size << " window pages " << window_pages << " reader at "
                            << reader_at << " cut " << cut << (grow ? " grown" : "");
                        close(static_cast<int>(input.file.handle));
                    }
                }
            }
        }
    }
}

// consume_text() after the file was cut short ahead of the reader, within
// the window, by a count that reaches past the cut: it consumes none of the
// bytes, and the reader reads on from where it stopped, up to the cut.
TEST(ConsumeText, ConsumesNoneOfTheBytesPastWhereAFileIsCutShort)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < 8 * page; ++i)
        bytes += std::string(40 + i % 23, static_cast<char>('a' + i % 26)) + "\n";
    scratch_dir dir;
    for (const std::size_t window_pages : {2u, 4u}) {
        const std::size_t last_page = (window_pages - 1) * page;
        // From the window's start; the reader is at its first line's end.
        for (const std::size_t cut_at : {std::size_t{100}, page - 1, page, page + 1, last_page - 5, last_page + 7,
                                         window_pages * page - 1}) {
            for (const std::size_t past_cut : {std::size_t{1}, std::size_t{100}, window_pages * page}) {
                dir.write("input", bytes);
                static text_input input;
                ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
                read_in_steps(input, 4096, true, window_pages);
                const chunk_list first = rest_of(input, 1024, 1);
                ASSERT_EQ(first, chunk_list{bytes.substr(0, bytes.find('\n') + 1)});
                ASSERT_TRUE(window_mapped(input));
                const std::size_t at = static_cast<std::size_t>(window_reader_at(input));
                const std::size_t cut = static_cast<std::size_t>(input.state.window.offset) + cut_at;
                ASSERT_EQ(truncate((dir / "input").c_str(), static_cast<off_t>(cut)), 0);
                const std::size_t count = std::min(cut - at + past_cut, text_input_detail::pending_length(input));
                EXPECT_FALSE(consume_text(input, count))
                    << "window pages " << window_pages << " cut " << cut << " count " << count;
                EXPECT_EQ(rest_of(input), seen_chunks(bytes.substr(at, cut - at), 1024))
                    << "window pages " << window_pages << " cut " << cut << " count " << count;
                close(static_cast<int>(input.file.handle));
            }
        }
    }
}

// consume_text() over bytes that end in a NUL in the window's last page,
// with a CR LF pair or a lone CR just before that page: the window ends
// before the page, and the pair is still one line end.
TEST(ConsumeText, PassesOverBytesThatEndInANulInTheWindowsLastPage)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    scratch_dir dir;
    for (const std::size_t window_pages : {2u, 4u}) {
        const std::size_t last_page = (window_pages - 1) * page;
        const std::string first = "first\n";
        for (const char* before_page : {"\r\n", "\r", "x\r\r\n", "\n"}) {
            std::string bytes = first + std::string(last_page - first.size() - 1, 'a') + before_page + "bb";
            bytes += std::string(1, '\0') + "after\r\n" + std::string(2 * page, 'c') + "\n";
            dir.write("input", bytes);
            static text_input input;
            ASSERT_EQ(open_text_input((dir / "input").c_str(), &input), 0);
            read_in_steps(input, 4096, true, window_pages);
            ASSERT_EQ(rest_of(input, 1024, 1), chunk_list{first});
            const std::size_t count = bytes.find('\0') + 1 - first.size();
            ASSERT_LE(count, text_input_detail::pending_length(input));
            const std::size_t skipped = consume_text(input, count) ? count : 0;
            EXPECT_EQ(rest_of(input), seen_chunks(bytes.substr(first.size() + skipped), 1024))
                << "window pages " << window_pages << " before the page " << before_page;
            close(static_cast<int>(input.file.handle));
        }
    }
}

// Whether a file system fills a hole with memory where a view of it is
// read, as tmpfs does: then the file's allocated blocks grow.
bool views_fill_holes(const scratch_dir& dir)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const int fd = open((dir / "probe").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(page)) != 0)
        return false;
    void* view = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
        static_cast<void>(*static_cast<const volatile char*>(view));
        munmap(view, page);
    }
    struct stat status;
    const bool filled = fstat(fd, &status) == 0 && status.st_blocks > 0;
    close(fd);
    unlink((dir / "probe").c_str());
    return filled;
}

// A sparse file in a tmpfs: the hole is read, not mapped, so that it stays
// a hole, and the chunks are those of its bytes, NUL bytes in the hole.
TEST(ReadLineChunk, ReadsAHoleInsteadOfMappingIt)
{
    if (access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no /dev/shm";
    scratch_dir dir("/dev/shm");
    const bool blocks_tell = views_fill_holes(dir);
    std::string lines;
    for (int i = 0; lines.size() < 300 * 1024; ++i)
        lines += "line " + std::to_string(i) + (i % 7 == 0 ? " x\r\n" : "\n");
    struct hole_case {
        const char* what;
        std::string head;
        std::size_t hole;
        std::string tail;
    };
    const hole_case cases[] = {
        {"between lines", lines, 3 << 20, lines},
        {"at the start", "", 2 << 20, lines},
        {"at the end", lines, 2 << 20, ""},
        {"in a line cut at 1023 characters", lines + std::string(5000, 'x'), 3 << 20, std::string(5000, 'y') + lines},
    };
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const hole_case& c : cases) {
        for (const std::size_t window_pages : {std::size_t{16}, input_window_size / page}) {
            const std::string path = dir / "sparse";
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const off_t size = static_cast<off_t>(c.head.size() + c.hole + c.tail.size());
            ASSERT_EQ(pwrite(fd, c.head.data(), c.head.size(), 0), static_cast<ssize_t>(c.head.size()));
            ASSERT_EQ(pwrite(fd, c.tail.data(), c.tail.size(), size - static_cast<off_t>(c.tail.size())),
                      static_cast<ssize_t>(c.tail.size()));
            ASSERT_EQ(ftruncate(fd, size), 0);
            struct stat before;
            ASSERT_EQ(fstat(fd, &before), 0);
            ASSERT_LT(before.st_blocks * 512, size) << c.what;
            static text_input input;
            ASSERT_EQ(open_text_input(path.c_str(), &input), 0);
            read_in_steps(input, text_block_size, true, window_pages);
            const chunk_list chunks = rest_of(input);
            close(static_cast<int>(input.file.handle));
            const std::string bytes = c.head + std::string(c.hole, '\0') + c.tail;
            EXPECT_TRUE(chunks == seen_chunks(bytes, 1024)) << c.what << ", windows of " << window_pages << " pages";
            struct stat after;
            ASSERT_EQ(fstat(fd, &after), 0);
            if (blocks_tell) {
                EXPECT_EQ(after.st_blocks, before.st_blocks) << c.what << ", windows of " << window_pages << " pages";
            }
            close(fd);
        }
    }
    if (!blocks_tell)
        GTEST_SKIP() << "this tmpfs does not fill a hole read through a view: the blocks were not compared";
}

// /proc/self/mem reads the process's memory at the offset of an address, and
// fails with EIO where nothing can be read there: here the page of a file
// mapping past the file's end. The text lies just before it.
TEST(ReadLineChunk, DeliversWhatCameBeforeAReadThatFails)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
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

// Whether the reader's thread waits in poll (or ppoll, which 64-bit Arm
// has alone): the kernel function it sleeps in says so, also for a program
// under qemu-user, whose own system call numbers differ.
bool waits_in_poll(pid_t thread)
{
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/wchan");
    std::string function;
    state >> function;
    return function.find("poll") != std::string::npos;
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
            for (int wait = 0; wait < 10000 && !waits_in_poll(reader); ++wait)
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
