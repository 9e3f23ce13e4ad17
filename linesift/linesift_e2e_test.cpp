// Runs the built linesift on small files and checks the exact bytes it
// writes and its status.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "testing/line_model.h"
#include "testing/program_requests.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/target_platform.h"

namespace {

run_result linesift(const scratch_dir& dir, const std::vector<std::string>& arguments)
{
    return run_program(linesift_request(dir, arguments));
}

// Runs linesift on a file holding `text`.
run_result sift(const std::string& expr, const std::string& text)
{
    scratch_dir dir;
    dir.write("input", text);
    return linesift(dir, {expr, "input"});
}

// Every processor's build copies what the plain model copies, with its
// count for the status: a rare word, a frequent one, the empty expr, in LF
// and in CR LF text, lines long enough to be cut.
TEST(Linesift, CopiesWhatTheModelCopiesOnAFixedText)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + (i % 7 == 0 ? " of the log" : " here") + (i == 2345 ? " zebra" : "") +
                std::string(static_cast<std::size_t>(i % 1500), 'x') + "\n";
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string* input : {&text, &crlf}) {
        for (const std::string expr : {"zebra", "the", ""}) {
            const copied_chunks expected = model_copied(*input, expr, 1024);
            const run_result result = sift(expr, *input);
            EXPECT_EQ(result.output, text_lines(expected.bytes)) << "'" << expr << "'";
            EXPECT_EQ(result.status, count_status(expected.count)) << "'" << expr << "'";
            EXPECT_GT(expected.count, 0);
        }
    }
}

// Lines past 4 GiB of a sparse file, which 32-bit builds reach through
// 64-bit offsets: a hole of 4 GiB between the first line and the last two.
TEST(Linesift, FindsTheLinesPastFourGiBOfASparseFile)
{
    scratch_dir dir;
    const std::string head = "head line\n", tail = "\nneedle past four GiB\nlast\n";
    const int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool written = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                         pwrite(fd, tail.data(), tail.size(), (1LL << 32) + 5) == static_cast<ssize_t>(tail.size());
    const int error = errno;
    close(fd);
    if (!written)
        GTEST_SKIP() << "the scratch file system holds no file past 4 GiB here: " << std::strerror(error);
    const std::pair<const char*, const char*> cases[] = {
        {"needle", "needle past four GiB\n"}, {"line", "head line\n"}};
    for (const auto& [expr, lines] : cases) {
        const run_result result = linesift(dir, {expr, "sparse"});
        EXPECT_EQ(result.output, text_lines(lines)) << expr;
        EXPECT_EQ(result.status, 1) << expr << ": " << result.errors;
    }
}

TEST(Linesift, RefusesAnyOtherArgumentCount)
{
    scratch_dir dir;
    dir.write("a", "a\n");
    // No argument, one too few and one too many.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "a", "a"}}) {
        const run_result result = linesift(dir, arguments);
        // The usage text goes to the output, not the errors, and has no LF.
        EXPECT_EQ(result.output, "usage: linesift expr filename");
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, status_of(-1));
    }
}

TEST(Linesift, ReportsAFileItCannotOpen)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "folder");
    // The same reports are expected on both platforms: a folder is refused on Linux too, where
    // open() itself accepts one for reading.
    const std::pair<const char*, const char*> cases[] = {
        {"missing", "Opening input file: No such file or directory\n"},
        {"no/such/dir", "Opening input file: No such file or directory\n"},
        {"folder", "Opening input file: Permission denied\n"},
        {"", "Opening input file: No such file or directory\n"},
    };
    for (const auto& [name, report] : cases) {
        const run_result result = linesift(dir, {"x", name});
        EXPECT_EQ(result.output, "") << name;
        EXPECT_EQ(result.errors, text_lines(report)) << name;
        EXPECT_EQ(result.status, status_of(-1)) << name;
    }
}

// The runtime expands no wildcards: the name is opened as typed.
TEST(Linesift, OpensTheNameAsTyped)
{
    scratch_dir dir;
    // The pattern would match this file and its line holds the expr, so an expanded name would
    // show up as output.
    dir.write("a.txt", "x\n");
    const run_result result = linesift(dir, {"x", "*.txt"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, status_of(-1));
    // Windows refuses the name; Wine looks for the file.
    if (!target_is_windows) {
        EXPECT_EQ(result.errors, "Opening input file: No such file or directory\n");
    }
}

TEST(Linesift, RefusesAnUnreadableFile)
{
    if (const char* reason = under_wine("Wine runs every program as one Linux user, without Windows's access rights"))
        GTEST_SKIP() << reason;
    scratch_dir dir;
    dir.write("secret", "x\n");
    // Others may enter the directory, so the refusal can only come from the file's own mode.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "secret").c_str(), 0600);
    // As root, the file is root's and 0600 keeps the unprivileged user of the run out. For anyone
    // else the file may belong to the very user who runs linesift, so mode 0 shuts out the owner
    // too.
    if (geteuid() != 0)
        chmod((dir / "secret").c_str(), 0);
    const run_result result = run_program(as_unprivileged(linesift_request(dir, {"x", "secret"})));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "Opening input file: Permission denied\n");
    EXPECT_EQ(result.status, 255);
}

// One run of the table below. status is the number of chunks written, so 0 means no match and not
// success.
struct sift_case {
    const char* what;
    std::string expr;
    // A std::string, because some texts hold NUL bytes and are built with their length.
    std::string text;
    std::string output;
    int status;
};

// The rules the table pins down: a CR goes only when an LF follows it, a 0x1A ends the input, and
// a NUL ends its chunk. So "ab\0ab\n" comes out as "ab" without its LF, and a chunk that starts
// with NUL is neither written nor counted.
TEST(Linesift, CopiesTheMatchingChunksAndCountsThem)
{
    // A chunk has at most 1023 characters, so with an LF after it this makes two: the letters,
    // then the LF alone.
    const std::string a1023(1023, 'a');
    // 2501 characters, cut at 1023 and 2046; only the first chunk holds the needle.
    const std::string long_line = "needle" + std::string(2494, 'x') + "\n";
    // The second needle starts at 1506, inside the second chunk, so the first two chunks go out
    // and the third does not.
    const std::string two_hits = "needle" + std::string(1500, 'x') + "needle" + std::string(994, 'y') + "\n";
    // In the case of long lines for an empty expr, 2046 characters and an LF make 3 chunks, "b"
    // makes 1, and 3069 with an LF make 4: 8 in all. In the case across a cut, the x is the 1023rd
    // character and the y starts the next chunk, so neither holds "xy".
    const sift_case cases[] = {
        {"two of three", "ing", "going\nstop\nstring\n", "going\nstring\n", 2},
        {"an empty file", "x", "", "", 0},
        {"no match", "zebra", "apple\nbanana\n", "", 0},
        {"case matters", "abc", "ABC\nabc\nAbc\n", "abc\n", 1},
        {"no wildcards", "a.c", "abc\na.c\n", "a.c\n", 1},
        {"a last line without LF", "end", "the end", "the end", 1},
        {"CR LF lines", "b", "a\r\nb\r\nc\rb\r\n", "b\nc\rb\n", 2},
        {"0x1A ends the input", "x", "x1\nx2\x1Ax3\nx4\n", "x1\nx2", 2},
        {"every line for an empty expr", "", "a\n\nb", "a\n\nb", 3},
        {"a 1023-character line counts twice", "", a1023 + "\n", a1023 + "\n", 2},
        {"only the chunk that holds it", "needle", long_line, long_line.substr(0, 1023), 1},
        {"each chunk that holds it", "needle", two_hits, two_hits.substr(0, 2046), 2},
        {"not across a cut", "xy", std::string(1022, 'z') + "xy\n", "", 0},
        {"only before a NUL", "ab", std::string("ab\0ab\nab\n", 9), "ab" "ab\n", 2},
        {"not after a NUL", "cd", std::string("ab\0cd\n", 6), "", 0},
        {"no chunk that starts with NUL", "", std::string("\0x\nz\n", 5), "z\n", 1},
        {"too long to fit a chunk", std::string(1024, 'a'), std::string(3000, 'a') + "\n", "", 0},
        {"each chunk of long lines for an empty expr", "", a1023 + a1023 + "\nb\n" + a1023 + a1023 + a1023 + "\n",
         a1023 + a1023 + "\nb\n" + a1023 + a1023 + a1023 + "\n", 8},
        {"every chunk around CR, NUL and 0x1A for an empty expr", "",
         std::string("a\r\nb\rc\n\0d\ne\n", 12) + a1023 + "\x1A" "f\n",
         "a\nb\rc\ne\n" + a1023, 4},
    };
    for (const sift_case& c : cases) {
        const run_result result = sift(c.expr, c.text);
        EXPECT_EQ(result.output, text_lines(c.output)) << c.what;
        EXPECT_EQ(result.errors, "") << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

// Linux statuses have 8 bits: 254 stands for 254 or more, never 0 or 255.
// Windows statuses have 32, and the count is whole.
TEST(Linesift, GivesTheCountAsFarAsTheStatusHoldsIt)
{
    // Both sides of the limit: 255 would read as the failure status, 256 would wrap to 0, as if
    // nothing matched, and 300 to 44.
    for (int lines : {253, 254, 255, 256, 300}) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "match " + std::to_string(i) + "\n";
        const run_result result = sift("match", text);
        EXPECT_EQ(result.status, count_status(lines)) << lines;
        EXPECT_EQ(result.output, text_lines(text));
    }
}

TEST(Linesift, ReportsAFullOutput)
{
    scratch_dir dir;
    dir.write("input", "one\ntwo\n");
    run_request request = linesift_request(dir, {"o", "input"});
    request.output_path = "/dev/full";
    const run_result result = run_program(request);
    EXPECT_EQ(result.errors, text_lines("Writing output: No space left on device\n"));
    EXPECT_EQ(result.status, status_of(-1));
}

TEST(Linesift, ReadsAPipe)
{
    if (target_is_windows)
        GTEST_SKIP() << "/dev/stdin is a Linux name";
    scratch_dir dir;
    run_request request = linesift_request(dir, {"b", "/dev/stdin"});
    // A pipe can't be sought in and tells no size beforehand, so the input has to be taken as it
    // comes. The 0x1A still ends it, which keeps b3 out.
    request.input_through_pipe = true;
    request.input_bytes = "a\r\nb1\r\nb2\x1A" "b3\n";
    const run_result result = run_program(request);
    EXPECT_EQ(result.output, text_lines("b1\nb2"));
    EXPECT_EQ(result.status, 2);
}

// Across the runs of plain lines that go out whole and the windows of the
// file, with CR LF pairs, NUL bytes and long lines among them, every chunk
// goes out, and nothing else.
TEST(Linesift, PrintsEveryChunkOfALargeFileForAnEmptyExpr)
{
    // A fixed seed makes the same text on each run, so a failure can be repeated.
    std::mt19937 random(2112);
    // First 128 KiB of plain lines, which a read takes whole: with the
    // lines up to the first with a CR or a NUL, one run, larger than half
    // the output buffer, which goes out past it.
    std::string text;
    while (text.size() < 128 * 1024)
        text += std::string(63, 'p') + "\n";
    // Past four windows' starts.
    while (text.size() < target_window_size * 9 / 4) {
        const std::size_t kind = random() % 100;
        // Two lines in a hundred fall right around the cut, at 1022 to 1024 characters, two have
        // up to 4999, and the others stay under 120.
        const std::size_t length = kind < 2 ? 1022 + random() % 3 : kind < 4 ? random() % 5000 : random() % 120;
        std::string line(length, 'a');
        for (char& c : line)
            c = static_cast<char>('a' + random() % 26);
        if (kind == 4)
            line += '\r';
        // The NUL may land on the first character, which drops that chunk altogether.
        if (kind == 5 && length > 0)
            line[random() % length] = '\0';
        text += line + "\n";
    }
    text += "\x1A" "never\n";
    std::string expected;
    long long count = 0;
    // 1024 is the size of a buffer with its closing NUL, which leaves chunks of up to 1023
    // characters.
    for (const std::string& chunk : model_chunks(text, 1024)) {
        if (chunk[0] == '\0')
            continue;
        // c_str() ends the append at the chunk's first NUL, where the program's output of it ends
        // too.
        expected += chunk.c_str();
        ++count;
    }
    const run_result result = sift("", text);
    // Size first, then a bare true or false, so that a failure does not print both texts whole.
    EXPECT_EQ(result.output.size(), text_lines(expected).size());
    EXPECT_TRUE(result.output == text_lines(expected));
    EXPECT_EQ(result.status, count_status(count));
}

// For plain text (no CR, NUL, 0x1A or long lines) the output is grep -F's.
TEST(Linesift, AgreesWithGrepOnPlainText)
{
    scratch_dir dir;
    std::mt19937 random(7);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "ALPHA", "al", "pha ", "x"};
    std::string text;
    for (int line = 0; line < 2000; ++line) {
        // At most 11 words of up to 6 characters with the space, 66 in all, so each line is one
        // chunk and grep's lines can be compared with chunks.
        const std::size_t count = random() % 12;
        for (std::size_t i = 0; i < count; ++i)
            text += std::string(words[random() % 8]) + (random() % 3 == 0 ? "" : " ");
        text += "\n";
    }
    dir.write("input", text);
    for (const char* expr : {"alpha", "pha a", "ALPHA", "gamma delta", "zzz", "x"}) {
        // LC_ALL=C makes grep compare bytes, and -F takes the expr as it stands, as linesift does.
        const std::string command = "LC_ALL=C grep -F -- '" + std::string(expr) + "' " + (dir / "input") + " > " + (dir / "expected");
        // grep's own status is 1 when nothing matches, as for "zzz", so only a failure to start
        // the command counts here.
        ASSERT_NE(std::system(command.c_str()), -1);
        const std::string expected = dir.read("expected");
        const run_result result = linesift(dir, {expr, "input"});
        EXPECT_EQ(result.output, text_lines(expected)) << expr;
        // grep ends each line it writes with an LF, so counting those gives the number of matches.
        EXPECT_EQ(result.status, count_status(std::count(expected.begin(), expected.end(), '\n'))) << expr;
    }
}

} // namespace
