// stamprename against races, failing file systems, missing permissions,
// awkward names and odd environments: a clear report, a defined status,
// and never a file lost or replaced.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/fuse_mount.h"
#include "testing/program_requests.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/small_file_system.h"
#include "testing/target_platform.h"

namespace {

std::string announcement(const std::string& from, const std::string& to)
{
    return text_lines("Renaming " + from + " to " + to + ".\n");
}

std::string report(const std::string& text) { return text_lines("Renaming file:: " + text + "\n"); }

// Many runs race for one name, again and again: one wins each time, and
// every file still exists with its content.
TEST(StamprenameHostile, KeepsEveryFileWhenRunsRace)
{
    if (const char* reason = under_wine("Wine's no-replace move checks, then renames"))
        GTEST_SKIP() << reason;
    constexpr int rounds = 8;
    constexpr int runs = 16;
    for (int round = 0; round < rounds; ++round) {
        scratch_dir dir;
        std::vector<started_program> started;
        for (int i = 0; i < runs; ++i)
            dir.write("source" + std::to_string(i), "content " + std::to_string(i));
        for (int i = 0; i < runs; ++i)
            started.push_back(start_program(stamprename_request(dir.path(), {"source" + std::to_string(i), "winner"})));
        int winners = 0;
        for (auto& run : started) {
            const run_result result = finish_program(run);
            if (result.status == 0) {
                ++winners;
            } else {
                EXPECT_EQ(result.status, 253);
                EXPECT_EQ(result.errors.substr(0, 28), "Renaming file:: File exists\n");
            }
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        std::string contents;
        for (int i = 0; i < runs; ++i) {
            const std::string name = "source" + std::to_string(i);
            contents += dir.exists(name) ? dir.read(name) : dir.read("winner");
        }
        std::string expected;
        for (int i = 0; i < runs; ++i)
            expected += "content " + std::to_string(i);
        EXPECT_EQ(contents, expected) << "round " << round;
    }
}

// The copy to another file system runs out of room part way: the source
// stays whole, and nothing is left behind at the destination.
TEST(StamprenameHostile, LeavesNothingWhenACopyRunsOutOfRoom)
{
    if (const char* reason = under_wine("Wine's copy to a full disk leaves a partial file"))
        GTEST_SKIP() << reason;
    small_file_system small(256);
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small file system (needs root)";
    scratch_dir source_dir("/dev/shm");
    const std::string data(1024 * 1024, 'd');
    source_dir.write("big", data);
    const run_result result = run_program(stamprename_request(small.path(), {source_dir / "big", "big"}));
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.errors, report("No space left on device") + announcement(source_dir / "big", "big"));
    EXPECT_EQ(source_dir.read("big"), data);
    EXPECT_TRUE(std::filesystem::is_empty(small.path()));
}

TEST(StamprenameHostile, ReportsAReadOnlyFileSystem)
{
    small_file_system read_only(64, true);
    if (!read_only.mounted())
        GTEST_SKIP() << "cannot mount a small file system (needs root)";
    scratch_dir source_dir("/dev/shm");
    source_dir.write("f", "keep");
    const run_result result = run_program(stamprename_request(read_only.path(), {source_dir / "f", "f"}));
    EXPECT_EQ(result.status, status_of(-3));
    // Windows counts a write-protected disk as a refused access.
    EXPECT_EQ(result.errors, report(target_is_windows ? "Permission denied" : "Read-only file system") +
                                 announcement(source_dir / "f", "f"));
    EXPECT_EQ(source_dir.read("f"), "keep");
}

// As a user without write permission on the source's or the destination's
// directory: "Permission denied", and nothing changes.
TEST(StamprenameHostile, RefusesDirectoriesItMayNotWrite)
{
    if (const char* reason = under_wine("Wine runs every program as one Linux user, without Windows's access rights"))
        GTEST_SKIP() << reason;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    scratch_dir dir;
    scratch_dir other("/dev/shm");
    for (const std::string& path : {dir.path(), other.path()})
        chmod(path.c_str(), 0755);
    for (const char* sub : {"locked", "open"})
        std::filesystem::create_directory(dir / sub);
    chown((dir / "open").c_str(), 65534, 65534);
    chown(other.path().c_str(), 65534, 65534);
    dir.write("locked/f", "in locked");
    dir.write("open/g", "in open");
    other.write("h", "on another file system");
    chown((other / "h").c_str(), 65534, 65534);

    const std::pair<std::string, std::string> moves[] = {
        {"locked/f", "open/f"},   // the source's directory is not writable
        {"open/g", "locked/g"},   // the destination's directory is not writable
        {other / "h", "locked/h"}, // the same, across file systems
    };
    for (const auto& [from, to] : moves) {
        const run_result result = run_program(as_unprivileged(stamprename_request(dir.path(), {from, to})));
        EXPECT_EQ(result.status, 253) << from;
        EXPECT_EQ(result.errors, report("Permission denied") + announcement(from, to)) << from;
    }
    EXPECT_EQ(dir.read("locked/f"), "in locked");
    EXPECT_EQ(dir.read("open/g"), "in open");
    EXPECT_EQ(other.read("h"), "on another file system");
    EXPECT_EQ(other.listing(), "h\n");
    EXPECT_EQ(dir.listing(), "locked\nopen\n");
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "locked")->path().filename(), "f");
}

// Where the file system cannot rename without replacing, a file is moved by
// a hard link and an unlink, or, where it makes no hard links either (FAT,
// many FUSE file systems), renamed onto a name it first claims by creating
// it exclusively; a directory is renamed onto a claim it makes with mkdir.
// None of them can replace anything.
void check_never_replaces(const char* parent, const std::vector<std::string>& environment, const std::string& what)
{
    scratch_dir dir(parent);
    dir.write("f", "moved");
    dir.write("taken", "precious");
    dir.write("g", "mine");
    std::filesystem::create_directory(dir / "folder");
    dir.write("folder/inside", "kept");
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_directory(dir / "empty");

    struct move_case {
        const char* from;
        const char* to;
        const char* error; // nullptr: moved
    };
    const move_case moves[] = {
        {"f", "new", nullptr},
        {"g", "taken", "File exists"},
        {"folder", "renamed", nullptr},
        {"other", "taken", "File exists"},
        {"other", "empty", "File exists"}, // an empty directory is not the move's own claim
        {"other", "renamed", "File exists"},
        {"g", "missing/g", "No such file or directory"},
    };
    for (const move_case& c : moves) {
        const run_result result = run_program(stamprename_request(dir.path(), {c.from, c.to}, environment));
        EXPECT_EQ(result.status, c.error == nullptr ? 0 : 253) << what << ": " << c.from << " " << c.to;
        EXPECT_EQ(result.errors, (c.error == nullptr ? "" : report(c.error)) + announcement(c.from, c.to)) << what;
    }
    EXPECT_EQ(dir.listing(), "empty\ng\nnew\nother\nrenamed\ntaken\n") << what;
    EXPECT_EQ(dir.read("new"), "moved") << what;
    EXPECT_EQ(dir.read("taken"), "precious") << what;
    EXPECT_EQ(dir.read("g"), "mine") << what;
    EXPECT_EQ(dir.read("renamed/inside"), "kept") << what;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "other")) << what;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "empty")) << what;

    // Racing runs, of files and of directories: still one winner each, and
    // nothing lost.
    for (const bool directories : {false, true}) {
        scratch_dir race(parent);
        std::vector<started_program> started;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "racer" + std::to_string(i);
            if (directories) {
                std::filesystem::create_directory(race / name);
                race.write(name + "/id", std::to_string(i));
            } else {
                race.write(name, std::to_string(i));
            }
        }
        for (int i = 0; i < 12; ++i)
            started.push_back(
                start_program(stamprename_request(race.path(), {"racer" + std::to_string(i), "won"}, environment)));
        int winners = 0;
        for (auto& run : started)
            winners += finish_program(run).status == 0;
        EXPECT_EQ(winners, 1) << what << (directories ? ", directories" : ", files");
        std::string ids;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "racer" + std::to_string(i);
            const std::string path = race.exists(name) ? name : "won";
            ids += race.read(directories ? path + "/id" : path) + " ";
        }
        EXPECT_EQ(ids, "0 1 2 3 4 5 6 7 8 9 10 11 ") << what << (directories ? ", directories" : ", files");
    }
}

TEST(StamprenameHostile, NeverReplacesWithoutNoReplaceRenames)
{
    if (target_is_windows)
        GTEST_SKIP() << "the Linux move alone falls back from no-replace renames";
    check_never_replaces(nullptr, {std::string("LD_PRELOAD=") + NO_RENAME_NOREPLACE_PATH}, "without no-replace renames");
}

TEST(StamprenameHostile, NeverReplacesWithoutNoReplaceRenamesOrLinks)
{
    if (target_is_windows)
        GTEST_SKIP() << "the Linux move alone falls back from no-replace renames";
    const fuse_mount fuse = fuse_mount::fault_fs("no_noreplace,no_link");
    if (!fuse.mounted())
        GTEST_SKIP() << "cannot mount the fault file system (needs root, /dev/fuse and libfuse3)";
    check_never_replaces(fuse.path().c_str(), {}, "without no-replace renames or links");
}

// A signal that ends the run while a move without no-replace renames has
// claimed or linked the new name (by a link, by an exclusive create where
// there are no links, by mkdir for a directory) leaves the file or
// directory at one of its names, never a claim at the new one or both.
TEST(StamprenameHostile, LeavesOneNameWhenKilledDuringAMoveWithoutNoReplaceRenames)
{
    if (target_is_windows)
        GTEST_SKIP() << "the Linux move alone falls back from no-replace renames";
    for (const char* faults : {"no_noreplace", "no_noreplace,no_link"}) {
        const fuse_mount fuse = fuse_mount::fault_fs(faults);
        if (!fuse.mounted())
            GTEST_SKIP() << "cannot mount the fault file system (needs root, /dev/fuse and libfuse3)";
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            for (const bool directory : {false, true}) {
                const std::string what = std::string(faults) + ", " + strsignal(signal_number) +
                                         (directory ? ", a directory" : ", a file");
                scratch_dir dir(fuse.path().c_str());
                if (directory) {
                    std::filesystem::create_directory(dir / "old");
                    dir.write("old/inside", "kept");
                } else {
                    dir.write("old", "kept");
                }
                const run_result result = run_program(stamprename_request(
                    dir.path(), {"old", "new"},
                    {std::string("LD_PRELOAD=") + COPY_FAULTS_PATH,
                     "COPY_FAULT_SIGNAL_AT_RENAME=" + signal_for_program(signal_number)}));
                EXPECT_EQ(result.signal, signal_number) << what;
                const std::string listing = dir.listing();
                EXPECT_TRUE(listing == "old\n" || listing == "new\n") << what << ": " << listing;
                const std::string name = listing == "new\n" ? "new" : "old";
                EXPECT_EQ(dir.read(directory ? name + "/inside" : name), "kept") << what;
            }
        }
    }
}

// Messages that cannot be written change nothing: the status is the move's.
TEST(StamprenameHostile, KeepsItsStatusWhenNoOneReadsItsMessages)
{
    struct gone_case {
        std::vector<std::string> arguments;
        int status;
    };
    const gone_case cases[] = {
        {{"f", "moved"}, 0},
        {{"g", "taken"}, -3},
        {{"g"}, -1},
    };
    for (const gone_case& c : cases) {
        scratch_dir dir;
        dir.write("f", "data");
        dir.write("g", "mine");
        dir.write("taken", "precious");
        run_request request = stamprename_request(dir.path(), c.arguments);
        request.output_reader_gone = true;
        request.errors_reader_gone = true;
        const run_result result = run_program(request);
        EXPECT_EQ(result.signal, 0) << c.arguments[0];
        EXPECT_EQ(result.status, status_of(c.status)) << c.arguments[0];
        EXPECT_EQ(dir.listing(), c.status == 0 ? "g\nmoved\ntaken\n" : "f\ng\ntaken\n");
    }
}

TEST(StamprenameHostile, MovesFilesWithAwkwardNames)
{
    std::vector<std::pair<std::string, std::string>> names = {
        {"my report.txt", "my report done.txt"},
        {"--help", "-r -f"},
        {"-n", "-x"},
    };
    // Windows names are in the ANSI code page, not Linux's bytes, and may
    // hold no line break and end in no blank.
    if (!target_is_windows)
        names.insert(names.end(), {{"line\nbreak", "-n"}, {"caf\xc3\xa9", "\xff\xfe\x80"}, {" ", "  "}});
    for (const auto& [from, to] : names) {
        scratch_dir dir;
        dir.write(from, "data");
        const run_result result = run_program(stamprename_request(dir.path(), {from, to}));
        EXPECT_EQ(result.status, 0) << from;
        EXPECT_EQ(result.errors, announcement(from, to));
        EXPECT_EQ(dir.listing(), to + "\n");
        EXPECT_EQ(dir.read(to), "data");
    }
}

TEST(StamprenameHostile, NeverMovesOntoADirectoryOrDotDot)
{
    for (const char* target : {"..", ".", "sub", "sub/", "/"}) {
        scratch_dir dir;
        dir.write("f", "keep");
        std::filesystem::create_directory(dir / "sub");
        const run_result result = run_program(stamprename_request(dir.path(), {"f", target}));
        EXPECT_EQ(result.status, status_of(-3)) << target;
        // What Windows reports for these names Wine cannot show.
        if (!target_is_windows) {
            EXPECT_EQ(result.errors, report("File exists") + announcement("f", target)) << target;
        }
        EXPECT_EQ(dir.listing(), "f\nsub\n") << target;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
    }
}

TEST(StamprenameHostile, NamesTheZoneWhateverTheTzSetting)
{
    // On Windows a name is the setting's first three characters, whatever
    // they are, so the cases avoid characters Windows names cannot hold; a
    // command line there holds at most 32767 characters.
    const std::vector<std::pair<std::string, std::string>> settings =
        target_is_windows ? std::vector<std::pair<std::string, std::string>>{
                                {"TZ=" + std::string(10000, 'A'), "AAA"},
                                {"TZ=" + std::string(10000, '9'), "999"},
                                {"TZ=ABC", "ABC"},
                                {"TZ=AB", "AB"},
                                {"TZ=EST5EDT,M3.2.0,M11.1.0", "EST"},
                            }
                          : std::vector<std::pair<std::string, std::string>>{
                                {"TZ=" + std::string(100000, 'A'), std::string(63, 'A')},
                                {"TZ=" + std::string(100000, '9'), "PST"},
                                {"TZ=ABC", "ABC"},
                                {"TZ=AB", "PST"},
                                {"TZ=:", "UTC"},
                                {"TZ=EST5EDT,M3.2.0,M11.1.0", "EST"},
                                {"TZ=<+0330>-3:30", "+0330"},
                                {"TZ=\xff\xfe", "PST"},
                            };
    for (const auto& [setting, zone] : settings) {
        scratch_dir dir;
        dir.write("f", "");
        const run_result result = run_program(stamprename_request(dir.path(), {"f", "zone-%Z"}, {setting}));
        EXPECT_EQ(result.status, 0) << setting.substr(0, 40);
        EXPECT_EQ(dir.listing(), "zone-" + zone + "\n") << setting.substr(0, 40);
    }
}

TEST(StamprenameHostile, RunsCleanUnderValgrind)
{
    if (const char* reason = under_emulator("valgrind would check qemu, not the program"))
        GTEST_SKIP() << reason;
    if (SANITIZED || target_is_windows || access("/usr/bin/valgrind", X_OK) != 0)
        GTEST_SKIP() << "valgrind cannot run a sanitizer build or a Windows program, or is missing";
    scratch_dir dir;
    dir.write("f", "x");
    run_request request = stamprename_request(dir.path(), {"f", "%#c %Z"});
    std::vector<std::string> arguments = {"valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full"};
    for (const std::string& word : direct_command(STAMPRENAME_PATH))
        arguments.push_back(word);
    arguments.insert(arguments.end(), request.arguments.begin() + 1, request.arguments.end());
    request.arguments = arguments;
    request.program = "/usr/bin/valgrind";
    const run_result result = run_program(request);
    EXPECT_EQ(result.status, 0) << result.errors;
}

} // namespace
