/*
 * Checks when input_is_output() takes an opened input and this process's stdout for one file. The
 * first test runs pairs of paths through is_output_with_stdout(), which swaps descriptor 1 for the
 * length of the call; the second opens the input while descriptor 1 is free. Both put stdout back
 * before the answer is checked, since gtest prints there.
 */
#include "platform/input_file.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "testing/scratch_dir.h"

namespace {

// input_is_output() for the input, with `output` (or, for an empty name,
// nothing) as this process's stdout for the call.
bool is_output_with_stdout(const input_file& input, const std::string& output)
{
    // Text still buffered goes to the real stdout now; flushed later, it could end up in the file
    // under test.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (output.empty()) {
        close(STDOUT_FILENO);
    } else {
        const int fd = open(output.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    const bool result = input_is_output(input);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return result;
}

TEST(InputIsOutput, IsTheSameRegularFileOnly)
{
    scratch_dir dir;
    dir.write("input", "x\n");
    dir.write("other", "x\n");
    // A hard link shares the inode, so the names differ while the file is the same.
    ASSERT_EQ(link((dir / "input").c_str(), (dir / "link").c_str()), 0);
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(grantpt(controller), 0);
    ASSERT_EQ(unlockpt(controller), 0);
    // Copied into a string, as ptsname() returns a static buffer. The controller stays open until
    // the loop is done, since the terminal goes with it.
    const std::string terminal = ptsname(controller);

    struct output_case {
        const char* what;
        std::string input;
        std::string output;
        bool same;
    };
    const output_case cases[] = {
        {"the file itself", dir / "input", dir / "input", true},
        {"another name of it", dir / "input", dir / "link", true},
        {"another file", dir / "input", dir / "other", false},
        {"the null device, which reads as empty", "/dev/null", "/dev/null", false},
        {"a terminal, which reads what is typed", terminal, terminal, false},
    };
    for (const output_case& c : cases) {
        input_file input;
        ASSERT_EQ(open_input_file(c.input.c_str(), &input), 0) << c.what;
        EXPECT_EQ(is_output_with_stdout(input, c.output), c.same) << c.what;
        close(static_cast<int>(input.handle));
    }
    close(controller);
}

// With stdout closed, the input may be opened with its number.
TEST(InputIsOutput, IsNotAFileOpenedWhereStdoutWasClosed)
{
    scratch_dir dir;
    dir.write("input", "x\n");
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    input_file input;
    // open() takes the lowest free number: with 0 in use, that is 1, just released.
    const int error = open_input_file((dir / "input").c_str(), &input);
    const bool same = input_is_output(input);
    // Closes the input, and gives stdout back its own.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(input.handle, STDOUT_FILENO);
    EXPECT_FALSE(same);
}

} // namespace
