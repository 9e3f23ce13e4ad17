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
