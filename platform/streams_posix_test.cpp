#include "platform/streams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

// A step of a run: a message to stdout ('o') or stderr ('e'), an error
// report ('r'), bytes through write_output() ('w'), or the end of the run
// by SIGTERM ('k').
struct step {
    char kind;
    std::string text;
};

// The steps through this layer, as a program takes them.
void through_streams(const std::vector<step>& steps)
{
    set_up_standard_streams();
    for (const step& s : steps) {
        if (s.kind == 'o' || s.kind == 'e')
            write_message(s.kind == 'o' ? standard_stream::output : standard_stream::error, {s.text.c_str()});
        else if (s.kind == 'r')
            write_report("Renaming file:", s.text.c_str());
        else if (s.kind == 'w')
            write_output(s.text.data(), s.text.size());
        else
            raise(SIGTERM);
    }
}

// The same steps through the C library's own streams, set up as the
// programs' streams are (a 4096-byte buffer each, none on a terminal), with
// the report written past them: what the layer is to match. Streams opened
// here are as fresh as stdout and stderr are when a program starts, and are
// flushed at exit in the same order.
void through_c_library(const std::vector<step>& steps)
{
    static char buffers[2][4096];
    FILE* streams[2] = {fdopen(STDOUT_FILENO, "w"), fdopen(STDERR_FILENO, "w")};
    for (int i = 0; i < 2; ++i) {
        if (isatty(fileno(streams[i])))
            std::setvbuf(streams[i], nullptr, _IONBF, 0);
        else
            std::setvbuf(streams[i], buffers[i], _IOFBF, sizeof buffers[i]);
    }
    for (const step& s : steps) {
        if (s.kind == 'o' || s.kind == 'e') {
            std::fputs(s.text.c_str(), streams[s.kind == 'o' ? 0 : 1]);
        } else if (s.kind == 'r') {
            const std::string line = "Renaming file:: " + s.text + "\n";
            if (write(STDERR_FILENO, line.data(), line.size()) < 0)
                std::_Exit(3);
        } else {
            raise(SIGTERM);
        }
    }
}

enum class target { files, one_file, terminal };

// What a child that runs the steps through `writer` and then exits leaves
// on stdout and stderr: each in a file of its own, both in one file, or both
// on one pseudo-terminal, which shows the bytes in the order written.
std::string run(void (*writer)(const std::vector<step>&), const std::vector<step>& steps, target where)
{
    scratch_dir dir;
    int controller = -1;
    int terminal = -1;
    if (where == target::terminal) {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 ||
            (terminal = open(ptsname(controller), O_RDWR | O_NOCTTY)) < 0) {
            ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
            if (controller >= 0)
                close(controller);
            return "";
        }
        // The bytes as written, LFs not turned into CR LF.
        struct termios mode;
        tcgetattr(terminal, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(terminal, TCSANOW, &mode);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        int out = terminal;
        int err = terminal;
        if (where != target::terminal) {
            out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            err = where == target::one_file ? out : open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            std::_Exit(2);
        if (controller >= 0)
            close(controller);
        writer(steps);
        std::exit(0);
    }
    std::string shown;
    if (where == target::terminal) {
        close(terminal);
        // Reading ends with EIO once the child, the last holder of the
        // terminal, has gone.
        char block[4096];
        for (;;) {
            const ssize_t got = read(controller, block, sizeof block);
            if (got > 0)
                shown.append(block, static_cast<std::size_t>(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        close(controller);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    if (where == target::files)
        return "stdout: " + dir.read("out") + "\nstderr: " + dir.read("err");
    return where == target::one_file ? dir.read("out") : shown;
}

// Messages wait in their stream's buffer off a terminal and error reports
// do not: where a report falls among the messages' bytes, and what goes out
// at exit in which order, is as with the C library's streams, on a file, on
// one file for both and on a terminal.
TEST(StandardStreams, WriteMessagesAndReportsAsTheCLibrarysStreamsDo)
{
    const std::string x4096(4096, 'x');
    struct streams_case {
        const char* what;
        std::vector<step> steps;
    };
    const streams_case cases[] = {
        {"a message, then a report", {{'e', "Renaming a to b.\n"}, {'r', "File exists"}}},
        {"a message longer than the buffer's room",
         {{'e', "Renaming "}, {'e', std::string(6000, 'x')}, {'e', " to y.\n"}, {'r', "File name too long"}}},
        {"a first message of whole buffers, then more of them",
         {{'e', x4096}, {'r', "No such file or directory"}, {'e', x4096 + x4096}, {'r', "Invalid argument"}, {'e', "\n"}}},
        {"messages that fill the buffer exactly",
         {{'e', std::string(100, 'a')}, {'e', std::string(3996, 'b')}, {'r', "Not a directory"}, {'e', "c\n"}}},
        {"an empty message first", {{'e', ""}, {'e', x4096}, {'r', "Permission denied"}, {'e', "d\n"}}},
        {"messages to both streams", {{'o', "Usage: x\n"}, {'e', "error\n"}, {'o', "more\n"}, {'r', "Broken pipe"}}},
        {"a signal that ends the run", {{'e', "held\n"}, {'r', "Permission denied"}, {'k', ""}}},
    };
    for (const streams_case& c : cases) {
        for (target where : {target::files, target::one_file, target::terminal}) {
            EXPECT_EQ(run(through_streams, c.steps, where), run(through_c_library, c.steps, where))
                << c.what << ", target " << static_cast<int>(where);
        }
    }
}

// write_output()'s bytes go out at exit even without flush_output(), after
// the report that came meanwhile.
TEST(StandardStreams, WriteOutTheOutputBufferAtExit)
{
    EXPECT_EQ(run(through_streams, {{'w', "chunk\n"}, {'r', "Input/output error"}}, target::one_file),
              "Renaming file:: Input/output error\nchunk\n");
}

} // namespace
