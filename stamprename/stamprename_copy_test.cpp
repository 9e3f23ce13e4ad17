// stamprename moving files to another file system, with faults put into the
// copy at set moments (testing/copy_faults.c) and with real signals at real
// moments: the source stays whole, nothing partial is left, nothing is
// replaced or lost, and what the target can keep is kept.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/fuse_mount.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/small_file_system.h"
#include "testing/target_platform.h"

namespace {

run_request move_request(const std::string& directory, const std::string& from, const std::string& to,
                         std::vector<std::string> environment = {})
{
    return program_request(STAMPRENAME_PATH, directory, {from, to}, std::move(environment));
}

std::vector<std::string> with_faults(std::vector<std::string> faults)
{
    faults.insert(faults.begin(), std::string("LD_PRELOAD=") + COPY_FAULTS_PATH);
    return faults;
}

// A source in /dev/shm and a destination directory on another file system.
struct two_file_systems {
    scratch_dir source{"/dev/shm"};
    scratch_dir target;
    bool apart() const
    {
        struct stat a, b;
        return stat(source.path().c_str(), &a) == 0 && stat(target.path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

#define SKIP_UNLESS_LINUX_ACROSS(places)                                                                            \
    if (target_is_windows)                                                                                         \
        GTEST_SKIP() << "the copy across file systems is the Linux move's";                                       \
    if (!(places).apart())                                                                                         \
        GTEST_SKIP() << "/dev/shm is on the same file system as " << (places).target.path()

// An editor saves, or a log rotator renames a new file onto the old name,
// while the copy runs: the new file stays, and the old one is moved.
TEST(StamprenameCopy, LeavesAFilePutAtTheOldNameDuringTheCopy)
{
    two_file_systems places;
    SKIP_UNLESS_LINUX_ACROSS(places);
    places.source.write("app.log", "the old log");
    places.source.write("app.log.new", "the new log");
    const run_result result = run_program(move_request(
        places.target.path(), places.source / "app.log", "app-2026.log",
        with_faults({"COPY_FAULT_SWAP=" + (places.source / "app.log.new"), "COPY_FAULT_SOURCE=" + (places.source / "app.log")})));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(places.target.read("app-2026.log"), "the old log");
    EXPECT_EQ(places.source.listing(), "app.log\n");
    EXPECT_EQ(places.source.read("app.log"), "the new log");
}

// Killed when the copy is complete but not yet named: the source is whole,
// and nothing is left beside the destination, with or without unnamed
// files (a named copy can be removed on INT, TERM and HUP, not on KILL).
TEST(StamprenameCopy, LeavesNothingWhenKilledDuringTheCopy)
{
    struct kill_case {
        int signal_number;
        bool unnamed_files;
    };
    const kill_case cases[] = {
        {SIGKILL, true}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true},
        {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
    };
    const std::string data(3 * 1024 * 1024 + 17, 'k');
    for (const kill_case& c : cases) {
        two_file_systems places;
        SKIP_UNLESS_LINUX_ACROSS(places);
        places.source.write("big", data);
        std::vector<std::string> faults = {"COPY_FAULT_SIGNAL=" + std::to_string(c.signal_number)};
        if (!c.unnamed_files)
            faults.push_back("COPY_FAULT_NO_TMPFILE=1");
        const run_result result =
            run_program(move_request(places.target.path(), places.source / "big", "big", with_faults(faults)));
        const std::string what = std::string(strsignal(c.signal_number)) + (c.unnamed_files ? "" : ", named copy");
        EXPECT_EQ(result.signal, c.signal_number) << what;
        EXPECT_EQ(places.source.read("big"), data) << what;
        EXPECT_EQ(places.target.listing(), "") << what;
    }
}

// Real SIGKILLs at moments of no one's choosing, again and again: whenever
// it comes, the source is whole and the destination holds the whole file or
// nothing at all.
TEST(StamprenameCopy, LeavesNothingPartialWhateverMomentItIsKilled)
{
    two_file_systems places;
    SKIP_UNLESS_LINUX_ACROSS(places);
    std::string data(32 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); i += 4096)
        data[i] = static_cast<char>('a' + i / 4096 % 26);
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        places.source.write("big", data);
        started_program started = start_program(move_request(places.target.path(), places.source / "big", "moved"));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        kill(started.pid, SIGKILL);
        const run_result result = finish_program(started);
        const std::string listing = places.target.listing();
        EXPECT_TRUE(listing == "" || listing == "moved\n") << "round " << round << ": " << listing;
        if (listing == "moved\n") {
            EXPECT_EQ(places.target.read("moved"), data) << "round " << round;
        }
        if (places.source.exists("big")) {
            EXPECT_EQ(places.source.read("big"), data) << "round " << round;
        } else {
            EXPECT_EQ(listing, "moved\n") << "round " << round << ": the file is lost";
        }
        std::filesystem::remove(places.target / "moved");
        std::filesystem::remove(places.source / "big");
        EXPECT_TRUE(result.signal == SIGKILL || result.status == 0) << "round " << round << ": " << result.errors;
    }
}

// The same bytes arrive whichever way of copying the kernel offers: in the
// kernel, or by reads and writes where it offers none.
TEST(StamprenameCopy, CopiesTheSameBytesWhicheverWayTheKernelOffers)
{
    std::mt19937 random(3);
    std::string data(5 * 1024 * 1024 + 123, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    for (const bool kernel_copy : {true, false}) {
        two_file_systems places;
        SKIP_UNLESS_LINUX_ACROSS(places);
        places.source.write("data", data);
        const run_result result =
            run_program(move_request(places.target.path(), places.source / "data", "data",
                                     kernel_copy ? std::vector<std::string>{} : with_faults({"COPY_FAULT_NO_KERNEL_COPY=1"})));
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_TRUE(places.target.read("data") == data) << (kernel_copy ? "in the kernel" : "by reads and writes");
        EXPECT_EQ(places.source.listing(), "");
    }
}

// A file system that keeps no modes or times still takes the file, and the
// copy is never more open than the source.
TEST(StamprenameCopy, MovesOntoAFileSystemThatKeepsNoModes)
{
    two_file_systems places;
    SKIP_UNLESS_LINUX_ACROSS(places);
    places.source.write("private", "secret");
    chmod((places.source / "private").c_str(), 0640);
    const run_result result = run_program(move_request(places.target.path(), places.source / "private", "moved",
                                                       with_faults({"COPY_FAULT_REFUSE_MODES=1"})));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(places.target.read("moved"), "secret");
    EXPECT_EQ(places.source.listing(), "");
    struct stat status;
    ASSERT_EQ(stat((places.target / "moved").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777 & ~0640u, 0u) << std::oct << (status.st_mode & 07777);
}

// A real FUSE file system (bindfs) that refuses chmod and has no
// no-replace renames: files from elsewhere and directories within it move,
// nothing is replaced, and no temporary file is left.
TEST(StamprenameCopy, MovesOntoAndWithinAFuseFileSystem)
{
    if (target_is_windows)
        GTEST_SKIP() << "the Linux move's";
    fuse_mount fuse("--chmod-deny --xattr-none");
    if (!fuse.mounted())
        GTEST_SKIP() << "cannot mount bindfs (needs root, bindfs and /dev/fuse)";
    scratch_dir source("/dev/shm");
    source.write("private", "secret");
    chmod((source / "private").c_str(), 0640);
    std::filesystem::create_directory(fuse / "logs");
    std::filesystem::create_directory(fuse / "taken");
    {
        std::ofstream(fuse / "logs/today") << "log";
    }

    struct move_case {
        std::string from;
        std::string to;
        int status;
    };
    const move_case moves[] = {
        {source / "private", "moved", 0},
        {source / "private-gone", "x", 253},
        {"logs", "logs-2026", 0},
        {"logs-2026", "taken", 253},
        {"logs-2026", "moved", 253},
    };
    for (const move_case& c : moves) {
        const run_result result = run_program(move_request(fuse.path(), c.from, c.to));
        EXPECT_EQ(result.status, c.status) << c.from << " " << c.to << ": " << result.errors;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fuse.underneath()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"logs-2026", "moved", "taken"}));
    std::ifstream moved(fuse / "moved");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "secret");
    std::ifstream log(fuse / "logs-2026/today");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "log");
    EXPECT_TRUE(std::filesystem::is_empty(fuse / "taken"));
    struct stat status;
    ASSERT_EQ(stat((fuse.underneath() + "/moved").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777 & ~0640u, 0u) << std::oct << (status.st_mode & 07777);
    EXPECT_EQ(status.st_nlink, 1u);
}

// A sparse file keeps its holes: 10 MiB with two small pieces of data fits
// on a file system of 256 KiB.
TEST(StamprenameCopy, KeepsHoles)
{
    if (target_is_windows)
        GTEST_SKIP() << "the copy across file systems is the Linux move's";
    small_file_system small(256);
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small file system (needs root)";
    scratch_dir source("/dev/shm");
    std::string data(10 * 1024 * 1024, '\0');
    data.replace(0, 5, "start");
    data.replace(data.size() - 3, 3, "end");
    {
        const int fd = open((source / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(data.size())), 0);
        ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
        ASSERT_EQ(pwrite(fd, "end", 3, static_cast<off_t>(data.size() - 3)), 3);
        close(fd);
    }
    const run_result result = run_program(move_request(small.path(), source / "sparse", "sparse"));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(source.listing(), "");
    scratch_dir reader;
    std::filesystem::copy_file(small / "sparse", reader / "read");
    EXPECT_TRUE(reader.read("read") == data) << "the data or the holes differ";
}

// Extended attributes go with the file where the target takes them.
TEST(StamprenameCopy, KeepsExtendedAttributes)
{
    two_file_systems places;
    SKIP_UNLESS_LINUX_ACROSS(places);
    places.source.write("tagged", "data");
    if (setxattr((places.source / "tagged").c_str(), "user.origin", "camera 7", 8, 0) != 0)
        GTEST_SKIP() << "/dev/shm takes no user attributes here";
    const run_result result = run_program(move_request(places.target.path(), places.source / "tagged", "tagged"));
    EXPECT_EQ(result.status, 0) << result.errors;
    char value[64] = {};
    const ssize_t size = getxattr((places.target / "tagged").c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), "camera 7");
}

} // namespace
