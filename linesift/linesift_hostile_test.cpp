// linesift with closed and broken streams, files that change while read,
// FIFOs and devices, huge lines and valgrind: a clear report, a defined
// status, constant memory, never a crash.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "linesift/text_input.h"
#include "testing/fuse_mount.h"
#include "testing/program_requests.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/target_platform.h"

namespace {

std::string numbered_lines(int count, const std::string& word)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += word + " " + std::to_string(i) + "\n";
    return text;
}

// The bytes of the file at path that any process has mapped now, from each
// process's /proc maps (a Windows program's are those of its Wine process).
std::size_t bytes_mapped_of(const std::string& path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0)
        return 0;
    std::size_t total = 0;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream maps(process.path() / "maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long long begin = 0;
            unsigned long long end = 0;
            unsigned long long inode = 0;
            int path_at = 0;
            if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %llu %n", &begin, &end, &inode, &path_at) == 3 &&
                inode == file.st_ino && line.compare(static_cast<std::size_t>(path_at), std::string::npos, path) == 0)
                total += end - begin;
        }
    }
    return total;
}

// Starts `linesift line input` in dir with its output through a pipe, and
// reads the first 4096 bytes of it into first: linesift then waits, its
// pipe full, with the file open and the start of it read.
started_program start_held_up(const scratch_dir& dir, std::string* first)
{
    run_request request = linesift_request(dir, {"line", "input"});
    request.output_through_pipe = true;
    started_program started = start_program(request);
    char bytes[4096];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t count = read(started.output_pipe, bytes + got, sizeof bytes - got);
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    first->assign(bytes, got);
    return started;
}

TEST(LinesiftHostile, ReportsAClosedOutputOrOneWhoseReaderHasGone)
{
    scratch_dir dir;
    dir.write("input", numbered_lines(50000, "line"));
    if (target_is_windows) {
        // Windows has no SIGPIPE: a reader that has gone fails the write.
        run_request broken = linesift_request(dir, {"line", "input"});
        broken.output_through_pipe = true;
        started_program started = start_program(broken);
        close(started.output_pipe);
        started.output_pipe = -1;
        const run_result result = finish_program(started);
        EXPECT_EQ(result.errors, text_lines("Writing output: Broken pipe\n"));
        EXPECT_EQ(result.status, status_of(-1));
        return;
    }

    run_request closed = linesift_request(dir, {"line", "input"});
    closed.close_output = true;
    run_result result = run_program(closed);
    EXPECT_EQ(result.errors, "Writing output: Bad file descriptor\n");
    EXPECT_EQ(result.status, 255);

    // A reader that has gone, with SIGPIPE ignored: the write fails.
    run_request broken = linesift_request(dir, {"line", "input"});
    broken.output_through_pipe = true;
    broken.ignore_sigpipe = true;
    started_program started = start_program(broken);
    close(started.output_pipe);
    started.output_pipe = -1;
    result = finish_program(started);
    EXPECT_EQ(result.errors, "Writing output: Broken pipe\n");
    EXPECT_EQ(result.status, 255);

    // With SIGPIPE as it comes, linesift ends as any filter does.
    broken.ignore_sigpipe = false;
    started = start_program(broken);
    close(started.output_pipe);
    started.output_pipe = -1;
    result = finish_program(started);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.errors, "");
}

TEST(LinesiftHostile, WritesNothingAndSucceedsWithoutMatchesOnAClosedStdout)
{
    scratch_dir dir;
    dir.write("input", numbered_lines(100, "line"));
    run_request request = linesift_request(dir, {"absent", "input"});
    request.close_output = true;
    const run_result result = run_program(request);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
}

// An error that only the close of the output reports, as a file system
// that writes back at close (NFS, FUSE) or counts a quota then may give,
// fails the run as a failed write does, with or without bytes written.
TEST(LinesiftHostile, ReportsAnOutputThatFailsToClose)
{
    if (const char* reason = under_wine("Wine's CloseHandle drops what close(2) of the Linux descriptor behind the "
                                        "handle reports (EIO, in its server and in the program alike)"))
        GTEST_SKIP() << reason;
    const fuse_mount fuse = fuse_mount::fault_fs("flush_error");
    if (!fuse.mounted())
        GTEST_SKIP() << "cannot mount the fault file system (needs root, /dev/fuse and libfuse3)";
    scratch_dir dir;
    dir.write("input", "ab 1\nother\nab 2\n");
    const std::pair<const char*, std::string> cases[] = {{"ab", "ab 1\nab 2\n"}, {"absent", ""}};
    for (const auto& [expr, written] : cases) {
        run_request request = linesift_request(dir, {expr, "input"});
        request.output_path = fuse / "output";
        const run_result result = run_program(request);
        EXPECT_EQ(result.errors, text_lines("Writing output: Input/output error\n")) << expr;
        EXPECT_EQ(result.status, status_of(-1)) << expr;
        std::ifstream file(fuse.underneath() + "/output", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text_lines(written)) << expr;
    }
}

// Whether the process has ended, not yet waited for.
bool has_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos || line.compare(name_end, 3, ") Z") == 0;
}

// A parent may leave the output pipe non-blocking: a write to the full pipe
// then fails with EAGAIN, and linesift waits for room as a blocking write
// does.
TEST(LinesiftHostile, WaitsForRoomInANonBlockingOutputPipe)
{
    if (target_is_windows)
        GTEST_SKIP() << "O_NONBLOCK is on the Linux descriptor, which Wine writes to, not the program";
    scratch_dir dir;
    const std::string text = numbered_lines(100000, "line");
    dir.write("input", text);
    run_request request = linesift_request(dir, {"line", "input"});
    request.output_through_pipe = true;
    request.output_nonblocking = true;
    started_program started = start_program(request);
    // Nothing is read until the pipe is full, or linesift has ended.
    const int capacity = fcntl(started.output_pipe, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    ASSERT_LT(capacity, static_cast<int>(text.size()));
    int held = 0;
    while (ioctl(started.output_pipe, FIONREAD, &held) == 0 && held < capacity && !has_ended(started.pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const run_result result = finish_program(started);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, count_status(100000));
    EXPECT_EQ(result.output.size(), text.size());
    EXPECT_TRUE(result.output == text);
}

TEST(LinesiftHostile, ReportsAClosedStdin)
{
    if (target_is_windows)
        GTEST_SKIP() << "/dev/stdin is a Linux name";
    scratch_dir dir;
    run_request request = linesift_request(dir, {"x", "/dev/stdin"});
    request.close_input = true;
    const run_result result = run_program(request);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "Opening input file: No such file or directory\n");
    EXPECT_EQ(result.status, 255);
}

TEST(LinesiftHostile, ReadsAFifoAndDevices)
{
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    started_program started = start_program(linesift_request(dir, {"b", "fifo"}));
    {
        const int writer = open((dir / "fifo").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::string text = "a\r\nb1\r\nc\nb2";
        ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(writer);
    }
    run_result result = finish_program(started);
    EXPECT_EQ(result.output, text_lines("b1\nb2"));
    EXPECT_EQ(result.status, 2);

    result = run_program(linesift_request(dir, {"", target_is_windows ? "NUL" : "/dev/null"}));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
}

// Whether errors is the report of a read that failed with EIO. Which error
// a Windows program gets for it depends on the device (Wine's ReadFile gives
// ERROR_NOT_READY, which the runtime's table makes "Permission denied"), so
// there the report's form alone is checked, not Wine's text.
bool is_read_error_report(const std::string& errors)
{
    if (!target_is_windows)
        return errors == "Reading input file: Input/output error\n";
    const std::string label = "Reading input file: ";
    return errors.compare(0, label.size(), label) == 0 && errors.size() > label.size() + 2 &&
           errors.compare(errors.size() - 2, 2, "\r\n") == 0 && errors.find('\n') == errors.size() - 1;
}

// A read that fails after the open ends the run: what was copied before it
// stays written, then comes the report, and the status is -1, not a count
// that would claim the whole file was read.
TEST(LinesiftHostile, ReportsAReadThatFails)
{
    // Its offsets are addresses, and nothing is mapped at 0 (Wine serves
    // Linux's /proc to Windows programs too).
    scratch_dir dir;
    const run_result result = run_program(linesift_request(dir, {"", "/proc/self/mem"}));
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(is_read_error_report(result.errors)) << result.errors;
    EXPECT_EQ(result.status, status_of(-1));
}

// One page of the file cannot be read (the file system's I/O error): the
// lines before it are copied, exactly, then the error is reported. Through
// the mapped window the page faults; it lies within the file, so the fault
// is an I/O error, and nothing of the page or after it is delivered (no
// zeros, no line made of the pieces around it, no rest of the file); a
// Windows program's view keeps the bytes before a fault only to a 64 KiB
// boundary, and it reads on from there, up to the page. Past the page
// cache, the read that meets the page fails whole: what came before that
// read is delivered. There Linux maps nothing, and Wine reads a view in as
// it maps it, with zeros past a read that fails and no fault: the Windows
// programs must not take those zeros for the file's.
TEST(LinesiftHostile, CopiesTheLinesBeforeAPageThatCannotBeRead)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
    // Past the first window, in lines of 17 bytes, so that neither page
    // below starts a line.
    std::string text;
    for (int i = 0; text.size() < target_window_size + 65536; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "L%08d ndl ok\n", i);
        text += line;
    }
    // Within the first window, not at a read's start; and the window's last
    // page. Pages of this machine's size, which the page cache faults whole
    // (64 KiB on some ppc64el and arm64 kernels).
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bad_page = 677 * 4096 / page * page;
    const std::size_t last_page = target_window_size - page;
    const std::size_t failed_read = bad_page / text_block_size * text_block_size;
    const std::string faults = "read_error_page=" + std::to_string(bad_page);
    struct fault_case {
        const char* what;
        std::string faults;
        const char* expr;
        std::size_t delivered; // the bytes of the file before the failure
    };
    const fault_case cases[] = {
        {"through the mapped window", faults, "ndl", bad_page},
        {"through the mapped window, every chunk", faults, "", bad_page},
        {"on the window's last page", "read_error_page=" + std::to_string(last_page), "ndl", last_page},
        {"by reads past the page cache", faults + ",direct_io", "ndl", failed_read},
    };
    for (const fault_case& c : cases) {
        const fuse_mount fuse = fuse_mount::fault_fs(c.faults);
        if (!fuse.mounted())
            GTEST_SKIP() << "cannot mount the fault file system (needs root, /dev/fuse and libfuse3)";
        std::ofstream(fuse.underneath() + "/input", std::ios::binary) << text;
        scratch_dir dir;
        const run_result result = run_program(linesift_request(dir, {c.expr, fuse / "input"}));
        // The line cut by the failure goes out as its last chunk if it holds expr.
        std::string expected = text.substr(0, c.delivered);
        const std::size_t cut_line = expected.rfind('\n') + 1;
        if (expected.find(c.expr, cut_line) == std::string::npos)
            expected.resize(cut_line);
        EXPECT_EQ(result.output.size(), text_lines(expected).size()) << c.what;
        EXPECT_TRUE(result.output == text_lines(expected)) << c.what;
        EXPECT_TRUE(is_read_error_report(result.errors)) << c.what << ": " << result.errors;
        EXPECT_EQ(result.status, status_of(-1)) << c.what;
    }
}

// Appending to the file it reads, linesift would read back what it appends
// until the disk is full: it refuses before reading.
TEST(LinesiftHostile, RefusesToWriteToTheFileItReads)
{
    if (const char* reason = under_wine("the standard handles that Wine makes of a Linux process's descriptors give "
                                        "no file information to compare (GetFileInformationByHandle fails)"))
        GTEST_SKIP() << reason;
    scratch_dir dir;
    const std::string text = "text 1\nother\ntext 2\n";
    dir.write("input", text);
    std::filesystem::create_hard_link(dir / "input", dir / "link");
    for (const char* output : {"input", "link"}) {
        run_request request = linesift_request(dir, {"text", "input"});
        request.output_path = dir / output;
        request.append_output = true;
        const run_result result = run_program(request);
        EXPECT_EQ(result.errors, text_lines("Opening input file: Input file is also the output\n")) << output;
        EXPECT_EQ(result.status, status_of(-1)) << output;
        EXPECT_EQ(dir.read("input"), text) << output;
    }
}

// Another file, or a device that is both the input and the output, is no
// such loop.
TEST(LinesiftHostile, WritesToAnotherFileOrTheDeviceItReads)
{
    scratch_dir dir;
    dir.write("input", "text 1\nother\ntext 2\n");
    dir.write("copy", "before\n");
    run_request request = linesift_request(dir, {"text", "input"});
    request.output_path = dir / "copy";
    request.append_output = true;
    run_result result = run_program(request);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(dir.read("copy"), "before\n" + text_lines("text 1\ntext 2\n"));

    request = linesift_request(dir, {"text", target_is_windows ? "NUL" : "/dev/null"});
    request.output_path = "/dev/null";
    result = run_program(request);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
}

// linesift grows the pipe it reads to 1 MiB, so that its writer is not held
// up by the pipe's default 64 KiB.
TEST(LinesiftHostile, GrowsThePipeItReads)
{
    if (target_is_windows)
        GTEST_SKIP() << "Linux pipes";
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    started_program started = start_program(linesift_request(dir, {"x", "fifo"}));
    const int writer = open((dir / "fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // linesift has opened the pipe; it grows it before its first read.
    int size = fcntl(writer, F_GETPIPE_SZ);
    for (int wait = 0; wait < 500 && size < 1024 * 1024; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        size = fcntl(writer, F_GETPIPE_SZ);
    }
    // Without the privilege to pass it, pipe-max-size is the limit.
    long most = 1024 * 1024;
    if (geteuid() != 0) {
        std::ifstream limit("/proc/sys/fs/pipe-max-size");
        limit >> most;
    }
    EXPECT_EQ(size, std::min(most, 1024L * 1024));
    ASSERT_EQ(write(writer, "x\n", 2), 2);
    close(writer);
    const run_result result = finish_program(started);
    EXPECT_EQ(result.output, "x\n");
    EXPECT_EQ(result.status, 1);
}

// A regular file is mapped, a window at a time, not read: while linesift
// waits with its output pipe full, one window of the file is mapped.
TEST(LinesiftHostile, MapsAFileAWindowAtATime)
{
    scratch_dir dir;
    const std::string text = numbered_lines(static_cast<int>(target_window_size / 6), "line");
    ASSERT_GT(text.size(), target_window_size * 3 / 2);
    dir.write("input", text);
    std::string first;
    started_program started = start_held_up(dir, &first);
    ASSERT_EQ(first.size(), 4096u);
    const std::size_t mapped = bytes_mapped_of(std::filesystem::canonical(dir / "input"));
    const run_result result = finish_program(started);
    EXPECT_EQ(mapped, target_window_size);
    EXPECT_EQ(first.size() + result.output.size(), text_lines(text).size());
    EXPECT_EQ(result.errors, "");
}

// The file changes under linesift, which is held up writing its output
// with the start of the file mapped: it delivers what it could read, and no
// more than was there, without a crash; lines added at the end are read on.
TEST(LinesiftHostile, SurvivesAFileThatShrinksOrGrows)
{
    if (const char* reason = bus_error_address_unknown())
        GTEST_SKIP() << reason;
    const std::string lines = numbered_lines(200000, "line");
    const std::string more = numbered_lines(1000, "line more");
    // First a line without "line", of the length that puts the end of a
    // first read of the file 7 bytes into a line: a program that read the
    // file instead of mapping it would deliver "line NN" as a chunk cut
    // there before the cut file's end.
    const std::size_t line_at_read_end = lines.rfind('\n', text_block_size - 9) + 1;
    const std::string head = std::string(text_block_size - 8 - line_at_read_end, 'x') + "\n";
    const std::string text = head + lines;
    // A line end well past what linesift has copied out when it waits, and
    // past a first read.
    const std::size_t cut = text.find('\n', text_block_size + 512 * 1024) + 1;
    enum class change { shrink, grow, shrink_and_grow };
    for (const change how : {change::shrink, change::grow, change::shrink_and_grow}) {
        const char* name = how == change::shrink ? "shrink" : how == change::grow ? "grow" : "shrink and grow";
        scratch_dir dir;
        dir.write("input", text);
        std::string first;
        started_program started = start_held_up(dir, &first);
        ASSERT_EQ(first.size(), 4096u);
        const off_t new_size = how == change::shrink ? 1000 : static_cast<off_t>(cut);
        if (how != change::grow) {
            ASSERT_EQ(truncate((dir / "input").c_str(), new_size), 0);
        }
        if (how != change::shrink) {
            const int appender = open((dir / "input").c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(write(appender, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            close(appender);
        }
        const run_result result = finish_program(started);
        const std::string output = first + result.output;
        EXPECT_EQ(result.signal, 0) << name;
        const bool cut_line = !output.empty() && output.back() != '\n';
        EXPECT_EQ(result.status, count_status(std::count(output.begin(), output.end(), '\n') + (cut_line ? 1 : 0)))
            << name;
        EXPECT_EQ(result.errors, "") << name;
        if (how == change::shrink) {
            // The file's lines as they were, up to some line: what lies
            // past its new end is not delivered.
            const std::string original = text_lines(lines);
            EXPECT_EQ(original.compare(0, output.size(), output), 0) << name;
            EXPECT_EQ(output.back(), '\n') << name;
        } else {
            // Not EXPECT_EQ, whose diff of two megabytes of lines would
            // take gigabytes.
            const std::string expected = text_lines(dir.read("input").substr(head.size()));
            EXPECT_EQ(output.size(), expected.size()) << name;
            EXPECT_TRUE(output == expected) << name;
        }
    }
}

// While linesift reads a file, others may read and write it but not rename
// it away. Linux has no such share modes.
TEST(LinesiftHostile, KeepsItsFileFromBeingRenamedWhileReading)
{
    if (!target_is_windows)
        GTEST_SKIP() << "Linux files have no share modes";
    scratch_dir dir;
    dir.write("input", numbered_lines(200000, "line"));
    std::string first;
    started_program started = start_held_up(dir, &first);
    ASSERT_EQ(first.size(), 4096u);
    const run_result rename =
        run_program(program_request(STAMPRENAME_PATH, dir.path(), {"input", "moved"}));
    const run_result result = finish_program(started);
    EXPECT_EQ(rename.status, status_of(-3));
    EXPECT_EQ(rename.errors, text_lines("Renaming file:: Permission denied\nRenaming input to moved.\n"));
    EXPECT_EQ(dir.listing(), "input\n");
    EXPECT_EQ(result.status, 200000);
}

// Peak memory is the same for a megabyte and for a quarter gigabyte without
// a single line feed.
TEST(LinesiftHostile, KeepsMemoryConstantOnAHugeLine)
{
    if (const char* reason = under_emulator("the peak memory would be qemu's"))
        GTEST_SKIP() << reason;
    if (access("/usr/bin/time", X_OK) != 0 || target_is_windows)
        GTEST_SKIP() << "GNU time is missing, or would measure Wine";
    scratch_dir dir;
    auto peak_kib = [&](long long size, const char* expr) {
        const int fd = open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sparse: all NUL bytes, read from no disk.
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
        run_request request = linesift_request(dir, {expr, "huge"});
        request.arguments = {"time", "-f", "%M", "-o", dir / "peak", LINESIFT_PATH, expr, "huge"};
        request.program = "/usr/bin/time";
        const run_result result = run_program(request);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        return std::stol(dir.read("peak"));
    };
    // The pages of a regular file count while they are mapped: past the
    // size of a few windows, the peak stays where it is, within 8 MiB.
    for (const char* expr : {"x", ""}) {
        const long small = peak_kib(16 << 20, expr);
        const long huge = peak_kib(256LL << 20, expr);
        EXPECT_LT(huge - small, 512) << "peak KiB " << small << " and " << huge << ", expr '" << expr << "'";
        if (!SANITIZED) { // the sanitizers' own memory comes on top
            EXPECT_LE(huge, 8 * 1024) << "expr '" << expr << "'";
        }
    }
}

TEST(LinesiftHostile, RunsCleanUnderValgrind)
{
    if (const char* reason = under_emulator("valgrind would check qemu, not the program"))
        GTEST_SKIP() << reason;
    if (SANITIZED || target_is_windows || access("/usr/bin/valgrind", X_OK) != 0)
        GTEST_SKIP() << "valgrind cannot run a sanitizer build or a Windows program, or is missing";
    scratch_dir dir;
    dir.write("input", "a\r\nneedle\rhere\r\n" + std::string(3000, 'n') + std::string("\0needle\x1A", 9));
    for (const char* expr : {"needle", "", "n"}) {
        run_request request = linesift_request(dir, {expr, "input"});
        request.arguments = {"valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full"};
        for (const std::string& word : direct_command(LINESIFT_PATH))
            request.arguments.push_back(word);
        request.arguments.insert(request.arguments.end(), {expr, "input"});
        request.program = "/usr/bin/valgrind";
        const run_result result = run_program(request);
        EXPECT_NE(result.status, 99) << result.errors;
        EXPECT_EQ(result.errors, "");
    }
}

} // namespace
