// Runs the built stamprename in a fresh directory and checks the exact bytes
// it writes, its status and what exists afterwards.

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "testing/program_requests.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/target_platform.h"

namespace {

// Both constants are UTC instants in seconds since 1970. This one is past noon and has no zero
// field in its time, so a shift to another zone would show in the hour.
constexpr long long march_9_2004_14_07_09 = 1078841229;
// This is 25567 whole days of 86400 seconds, so the time of day is exactly 00:00:00. It also
// exceeds 2147483647, the largest signed 32-bit time.
constexpr long long january_1_2040 = 2208988800;

// Relative names in the arguments are resolved in the scratch directory, and the program's own
// name is not among the arguments. The environment is taken by value so that it can be moved into
// the request.
run_result stamprename(const scratch_dir& dir, const std::vector<std::string>& arguments,
                       std::vector<std::string> environment = {})
{
    return run_program(stamprename_request(dir.path(), arguments, std::move(environment)));
}

// Gives the settings that make the program see a fixed time, followed by the caller's own, such as
// a TZ setting. Tests whose template yields a date need it, because otherwise the expected name
// would change with the day of the run.
std::vector<std::string> frozen_at(long long epoch, std::vector<std::string> more = {})
{
    std::vector<std::string> environment = fixed_clock_environment(epoch, FIXED_CLOCK_PATH);
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

TEST(Stamprename, RefusesAnyOtherArgumentCount)
{
    // These vectors include argv[0], so the program gets none, one or three arguments after its
    // name instead of two.
    std::vector<std::vector<std::string>> vectors = {
        {"./bin/stamprename"}, {"stamprename", "a"}, {"/usr/local/bin/stamprename", "a", "b", "c"}};
    // Without a name on the command line, the Windows runtime puts the
    // program's path in argv[0].
    if (!target_is_windows)
        vectors.insert(vectors.end(), {{}, {""}});
    for (const auto& arguments : vectors) {
        scratch_dir dir;
        dir.write("a", "content");
        // The request is filled in by hand because the stamprename helper takes just the arguments
        // after the name, while here argv[0] itself varies or is absent.
        run_request request;
        request.program = STAMPRENAME_PATH;
        request.arguments = arguments;
        request.directory = dir.path();
        const run_result result = run_program(request);
        // Linux turns an empty argument vector into one empty name.
        const std::string name = arguments.empty() || arguments[0].empty() ? "stamprename" : arguments[0];
        // The usage line goes to standard output and repeats argv[0] as given, path included:
        // "./bin/stamprename" is not shortened. An empty name falls back to "stamprename".
        EXPECT_EQ(result.output, text_lines("Usage: " + name + " oldname newname\n"));
        EXPECT_EQ(result.errors, "");
        // Linux hands a parent just the low eight bits of an exit status, so -1 arrives there as
        // 255. The comparison therefore goes through status_of rather than using the bare number.
        EXPECT_EQ(result.status, status_of(-1));
        EXPECT_EQ(dir.listing(), "a\n");
    }
}

TEST(Stamprename, RenamesToAPlainName)
{
    scratch_dir dir;
    dir.write("old.txt", "the data\n");
    // The new name holds no % conversion, so the result does not depend on the clock and no frozen
    // time is needed.
    const run_result result = stamprename(dir, {"old.txt", "archive.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    // The announcement belongs on standard error even when the move succeeds; standard output
    // stays empty for scripts that read it.
    EXPECT_EQ(result.errors, text_lines("Renaming old.txt to archive.txt.\n"));
    EXPECT_EQ(dir.listing(), "archive.txt\n");
    EXPECT_EQ(dir.read("archive.txt"), "the data\n");
}

TEST(Stamprename, StampsTheNameWithTheUtcTime)
{
    scratch_dir dir;
    dir.write("report.txt", "r");
    const run_result result =
        stamprename(dir, {"report.txt", "report-%Y%m%d-%H%M%S.txt"}, frozen_at(january_1_2040));
    EXPECT_EQ(result.errors, text_lines("Renaming report.txt to report-20400101-000000.txt.\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.listing(), "report-20400101-000000.txt\n");
}

// Linux reads TZ as its C library does; the Windows runtime takes the first
// three characters of any setting, and without one the system's zone name.
TEST(Stamprename, IgnoresTheZoneOffsetButNamesTheZone)
{
    // In each pair the first part is the TZ setting and the second the whole expected file name.
    // Local time would be 15:07 for CET-1 and 09:07 for EST5EDT, so an unchanged 1407 shows that
    // the hour comes from UTC while %Z still follows the setting.
    const std::vector<std::pair<std::string, std::string>> zones =
        target_is_windows ? std::vector<std::pair<std::string, std::string>>{{"TZ=CET-1", "1407 CET"},
                                                                            {"TZ=Europe/Berlin", "1407 Eur"},
                                                                            {"TZ=EST5EDT", "1407 EST"},
                                                                            {"TZ=", "1407 Eastern Standard Time"}}
                          : std::vector<std::pair<std::string, std::string>>{{"TZ=CET-1", "1407 CET"},
                                                                            {"TZ=Europe/Berlin", "1407 CET"},
                                                                            {"TZ=EST5EDT", "1407 EST"},
                                                                            {"TZ=", "1407 UTC"}};
    for (const auto& [tz, expected] : zones) {
        scratch_dir dir;
        dir.write("f", "");
        // Under Wine the system's zone is Wine's TZ.
        std::vector<std::string> environment = {tz};
        if (target_is_windows)
            environment.push_back("SYSTEM_TZ=America/New_York");
        const run_result result = stamprename(dir, {"f", "%H%M %Z"}, frozen_at(march_9_2004_14_07_09, environment));
        EXPECT_EQ(result.status, 0) << tz;
        EXPECT_EQ(dir.listing(), std::string(expected) + "\n") << tz;
    }
}

TEST(Stamprename, RefusesATemplateThatGivesNoUsableName)
{
    // The three templates expand to nothing, use a conversion standard strftime does not define,
    // and give a name of 260 characters. All must fail with -2 while the name is being built, not
    // with the -3 of a failed move, and without an announcement.
    for (const std::string& name_template : {std::string(), std::string("%Q"), std::string(260, 'n')}) {
        scratch_dir dir;
        dir.write("f", "keep");
        const run_result result = stamprename(dir, {"f", name_template});
        EXPECT_EQ(result.status, status_of(-2));
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, text_lines("Error building destination name.\n"));
        EXPECT_EQ(dir.listing(), "f\n");
    }
}

// Every processor's build names the dates past 32-bit time alike: past
// 2038-01-19 03:14:07, at 2^32 seconds, and in the year 10000, whose %Y
// keeps its low four digits and %#Y all five.
TEST(Stamprename, NamesTheDatesPast32BitTime)
{
    // The first time is 2^31, one second after the signed 32-bit limit; wrapped, it would land in
    // December 1901. The second would wrap to 0 and give 1970-01-01. The three digits are the day
    // of the year: February 7 is 31 + 7 = 038.
    const std::pair<long long, std::string> cases[] = {
        {2147483648LL, "2038-01-19 031408 Tue 019 2038"},
        {4294967296LL, "2106-02-07 062816 Sun 038 2106"},
        {253402300800LL, "10000-01-01 000000 Sat 001 0000"},
    };
    for (const auto& [epoch, name] : cases) {
        scratch_dir dir;
        dir.write("f", "kept");
        const run_result result = stamprename(dir, {"f", "%#Y-%m-%d %H%M%S %a %j %Y"}, frozen_at(epoch));
        EXPECT_EQ(result.status, 0) << epoch << ": " << result.errors;
        EXPECT_EQ(result.errors, text_lines("Renaming f to " + name + ".\n")) << epoch;
        EXPECT_EQ(dir.listing(), name + "\n") << epoch;
        EXPECT_EQ(dir.read(name), "kept") << epoch;
    }
}

TEST(Stamprename, RefusesAClockThatCannotBeBrokenDown)
{
    // The returned pointer is both the condition and the message: with a null pointer the test
    // goes on, otherwise the text becomes the reason for skipping.
    if (const char* reason = under_wine("Windows's clock gives no time that cannot be broken down, and a clock "
                                        "frozen at such a time stops Wine"))
        GTEST_SKIP() << reason;
    scratch_dir dir;
    dir.write("f", "keep");
    // 2^62 seconds is about 146 billion years, and such a year does not fit the int that struct tm
    // keeps it in, so the conversion to a calendar date fails.
    const run_result result = stamprename(dir, {"f", "%Y"}, frozen_at(1LL << 62));
    EXPECT_EQ(result.status, status_of(-2));
    // A failed clock shares status -2 with an unusable template, so the message is what tells the
    // two apart.
    EXPECT_EQ(result.errors, "Error reading the current time.\n");
    EXPECT_EQ(dir.listing(), "f\n");
}

// stderr is a file here, so the announcement waits in the stream's buffer
// while the report goes out at once.
TEST(Stamprename, NeverReplacesAnExistingDestination)
{
    scratch_dir dir;
    dir.write("new.txt", "mine");
    dir.write("existing.txt", "precious");
    const run_result result = stamprename(dir, {"new.txt", "existing.txt"});
    EXPECT_EQ(result.status, status_of(-3));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, text_lines("Renaming file:: File exists\nRenaming new.txt to existing.txt.\n"));
    // Both contents are checked: a move that replaced its target would leave "mine" under
    // existing.txt and no new.txt.
    EXPECT_EQ(dir.read("existing.txt"), "precious");
    EXPECT_EQ(dir.read("new.txt"), "mine");
}

// On a terminal nothing waits in a buffer: the announcement comes first.
TEST(Stamprename, ShowsMessagesAtOnceOnATerminal)
{
    if (const char* reason = under_wine("Wine's console draws on a Linux terminal with escape sequences"))
        GTEST_SKIP() << reason;
    scratch_dir dir;
    dir.write("a", "");
    dir.write("b", "");
    const run_result result = run_on_terminal(program_request(STAMPRENAME_PATH, dir.path(), {"a", "b"}));
    EXPECT_EQ(result.status, status_of(-3));
    // A terminal merges both streams, so the messages are looked for in output rather than errors.
    // Their order is the reverse of the one expected when stderr is a file.
    EXPECT_EQ(result.output, text_lines("Renaming a to b.\nRenaming file:: File exists\n"));
}

TEST(Stamprename, ReportsTheSystemsErrorForAFailedMove)
{
    // One move that must fail: the two arguments, then the text expected on each platform.
    struct failure_case {
        const char* oldname;
        const char* name_template;
        const char* report;
        const char* windows_report; // nullptr: Wine cannot show what Windows says
    };
    // Beyond missing names, the cases move a directory into itself ("d/inside") and treat the file
    // f as a directory ("f/x"). The system refuses these for different reasons, and the report
    // must carry its reason.
    const failure_case cases[] = {
        {"missing", "x", "Renaming file:: No such file or directory\n", "Renaming file:: No such file or directory\n"},
        {"f", "no/such/dir/x", "Renaming file:: No such file or directory\n",
         "Renaming file:: No such file or directory\n"},
        // 03/09/04: directories that do not exist
        {"f", "%x", "Renaming file:: No such file or directory\n", "Renaming file:: No such file or directory\n"},
        {"d", "d/inside", "Renaming file:: Invalid argument\n", nullptr},
        {"f", "f/x", "Renaming file:: Not a directory\n", "Renaming file:: No such file or directory\n"},
    };
    for (const failure_case& c : cases) {
        if (target_is_windows && c.windows_report == nullptr)
            continue;
        scratch_dir dir;
        dir.write("f", "keep");
        // The directory d exists in every case, not just for "d/inside", so one expected listing
        // serves them all.
        std::filesystem::create_directory(dir / "d");
        // The frozen date makes %x expand to 03/09/04. Its slashes turn the stamp into a path
        // through the missing directory 03.
        const run_result result = stamprename(dir, {c.oldname, c.name_template}, frozen_at(march_9_2004_14_07_09));
        EXPECT_EQ(result.status, status_of(-3)) << c.oldname << " " << c.name_template;
        // The report precedes the announcement because stderr is not a terminal here. The
        // announcement shows the expanded name, which differs from the template just for %x. The
        // std::string around the template makes == compare text instead of pointers.
        EXPECT_EQ(result.errors, text_lines(std::string(target_is_windows ? c.windows_report : c.report) + "Renaming " +
                                            c.oldname + " to " +
                                            (std::string(c.name_template) == "%x" ? "03/09/04" : c.name_template) +
                                            ".\n"));
        EXPECT_EQ(dir.listing(), "d\nf\n");
        EXPECT_EQ(dir.read("f"), "keep");
    }
}

TEST(Stamprename, MovesADirectoryAndALinkAsThemselves)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "photos");
    dir.write("photos/one.jpg", "jpeg");
    // The directory is renamed with its contents, as the read through the new path confirms. This
    // half also runs under Wine, since the skip comes after it.
    EXPECT_EQ(stamprename(dir, {"photos", "photos-%Y"}, frozen_at(january_1_2040)).status, 0);
    EXPECT_EQ(dir.read("photos-2040/one.jpg"), "jpeg");
    if (const char* reason = under_wine("a Linux symbolic link is no Windows link"))
        GTEST_SKIP() << reason;
    // The link's target does not exist, so a move that followed the link would find nothing to
    // move. Success means the link itself was renamed.
    std::filesystem::create_symlink("nowhere", dir / "link");
    EXPECT_EQ(stamprename(dir, {"link", "link-%Y"}, frozen_at(january_1_2040)).status, 0);
    EXPECT_EQ(dir.listing(), "link-2040\nphotos-2040\n");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link-2040"), "nowhere");
}

// Compares device numbers, which differ between mounted file systems. If either path cannot be
// examined the answer is false, so the callers skip instead of testing a plain rename by mistake.
bool on_other_file_system(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

TEST(Stamprename, CopiesAFileAcrossFileSystemsKeepingModeAndTimes)
{
    scratch_dir other("/dev/shm");
    scratch_dir dir;
    if (!on_other_file_system(other.path(), dir.path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as " << dir.path();
    const std::string data(300000, 'z');
    other.write("big.log", data);
    chmod((other / "big.log").c_str(), 0640);
    // The access time comes first, then the modification time. The seconds differ so that swapped
    // times are noticed, and the odd nanoseconds show whether a copy keeps more than whole
    // seconds.
    const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
    // The times are set after the content is written, because writing would move the modification
    // time to the present.
    utimensat(AT_FDCWD, (other / "big.log").c_str(), times, 0);

    // The source is given by its full path, while the destination is relative to dir, so the move
    // has to cross from one file system to the other.
    const run_result result = stamprename(dir, {other / "big.log", "moved.log"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(dir.listing(), "moved.log\n");
    // A move across file systems is a copy followed by removal of the source; without this check a
    // mere copy would pass.
    EXPECT_EQ(other.listing(), "");
    struct stat status; // before reading, which moves the access time
    // This is an assertion, not an expectation, because the checks below would read an unfilled
    // structure if the call failed.
    ASSERT_EQ(stat((dir / "moved.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
    // Windows files have no mode bits, and their times count in 100 ns.
    if (!target_is_windows) {
        // The mask drops the file type bits and keeps the permissions along with the set-ID and
        // sticky bits.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
        EXPECT_EQ(status.st_mtim.tv_nsec, 7);
    }
    EXPECT_EQ(dir.read("moved.log"), data);
}

TEST(Stamprename, KeepsWhatCannotCrossFileSystems)
{
    scratch_dir other("/dev/shm");
    scratch_dir dir;
    if (!on_other_file_system(other.path(), dir.path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as " << dir.path();
    std::filesystem::create_directory(other / "folder");
    other.write("folder/inside", "x");
    std::filesystem::create_symlink("folder", other / "link");
    other.write("file", "new");
    dir.write("taken", "old");
    std::filesystem::create_directory(dir / "existing");

    // Here from is relative to the other file system and to relative to dir; error is the system's
    // text without the program's prefix.
    struct move_case {
        std::string from;
        std::string to;
        std::string error;
    };
    std::vector<move_case> moves = {{"file", "taken", "File exists"}};
    // Wine refuses a directory with "Permission denied" where Windows says
    // "Improper link", has no Windows links, and cannot show what Windows
    // says of a trailing slash.
    if (!target_is_windows) {
        // A directory and a symbolic link are refused rather than copied, even though their names
        // are free in dir.
        moves.insert(moves.end(), {
                                      {"file", "existing/", "File exists"}, // a directory named so is taken too
                                      {"folder", "folder", "Improper link"},
                                      {"link", "link", "Improper link"},
                                  });
    }
    // The moves share one pair of directories without a reset. That works because each must fail
    // and leave both sides as they were, which the listings after the loop check for all of them
    // together.
    for (const move_case& c : moves) {
        const run_result result = stamprename(dir, {other / c.from, c.to});
        EXPECT_EQ(result.status, status_of(-3)) << c.from << " " << c.to;
        EXPECT_EQ(result.errors,
                  text_lines("Renaming file:: " + c.error + "\nRenaming " + (other / c.from) + " to " + c.to + ".\n"));
    }
    EXPECT_EQ(other.listing(), "file\nfolder\nlink\n");
    EXPECT_EQ(other.read("folder/inside"), "x");
    // No "folder" or "link" may appear here: a refused move leaves no partial copy behind.
    EXPECT_EQ(dir.listing(), "existing\ntaken\n");
    EXPECT_EQ(dir.read("taken"), "old");
}

} // namespace
