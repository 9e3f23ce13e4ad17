// The Linux move across file systems (move_across_linux.cpp), run through
// stamprename moving files to another file system, with faults put into the
// copy at set moments (testing/copy_faults.c) and with real signals at real
// moments: the source stays whole, nothing partial is left, nothing is
// replaced or lost, and what the target can keep is kept. Built only where
// the programs under test are Linux's.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/fuse_mount.h"
#include "testing/program_requests.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/small_file_system.h"
#include "testing/target_platform.h"

namespace {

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

// security.capability, revision 2, effective, permitting CAP_NET_RAW.
constexpr unsigned char capability[20] = {0x01, 0, 0, 0x02, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

#define SKIP_UNLESS_MOUNTED(small)                                                                                 \
    if (!(small).mounted())                                                                                        \
        GTEST_SKIP() << "cannot mount a small file system (needs root)"

// Zeros with a letter every step bytes, which shows where a piece of a copy
// came from.
std::string marked_zeros(std::size_t size, std::size_t step)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += step)
        data[i] = static_cast<char>('a' + i / step % 26);
    return data;
}

#define SKIP_UNLESS_APART(places)                                                                                  \
    if (!(places).apart())                                                                                         \
        GTEST_SKIP() << "/dev/shm is on the same file system as " << (places).target.path()

// An editor saves, or a log rotator renames a new file onto the old name,
// while the copy runs: the new file stays, and the old one is moved.
TEST(StamprenameCopy, LeavesAFilePutAtTheOldNameDuringTheCopy)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    places.source.write("app.log", "the old log");
    places.source.write("app.log.new", "the new log");
    const run_result result =
        run_program(stamprename_request(places.target.path(), {places.source / "app.log", "app-2026.log"},
                                        with_faults({"COPY_FAULT_SWAP=" + (places.source / "app.log.new"),
                                                     "COPY_FAULT_SOURCE=" + (places.source / "app.log")})));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(places.target.read("app-2026.log"), "the old log");
    EXPECT_EQ(places.source.listing(), "app.log\n");
    EXPECT_EQ(places.source.read("app.log"), "the new log");
}

// Killed when the copy is complete but not yet named: the source is whole,
// and nothing is left beside the destination, with or without unnamed
// files (a named copy is removed on every signal that ends the process and
// can be caught, not on KILL).
TEST(StamprenameCopy, LeavesNothingWhenKilledDuringTheCopy)
{
    struct kill_case {
        int signal_number;
        bool unnamed_files;
    };
    const kill_case cases[] = {
        {SIGKILL, true},   {SIGTERM, true},    {SIGINT, true},     {SIGHUP, true},   {SIGTERM, false},
        {SIGINT, false},   {SIGHUP, false},    {SIGQUIT, false},   {SIGUSR1, false}, {SIGUSR2, false},
        {SIGALRM, false},  {SIGXCPU, false},   {SIGVTALRM, false}, {SIGPROF, false}, {SIGPWR, false},
        {SIGRTMIN, false}, {SIGRTMAX, false},
    };
    const std::string data(3 * 1024 * 1024 + 17, 'k');
    for (const kill_case& c : cases) {
        if (c.signal_number >= SIGRTMIN && target_is_emulated) {
            std::printf("%s not tried: qemu-user moves real-time signals to other numbers, and keeps the last\n",
                        strsignal(c.signal_number));
            continue;
        }
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        places.source.write("big", data);
        std::vector<std::string> faults = {"COPY_FAULT_SIGNAL=" + signal_for_program(c.signal_number)};
        if (!c.unnamed_files)
            faults.push_back("COPY_FAULT_NO_TMPFILE=1");
        const run_result result =
            run_program(stamprename_request(places.target.path(), {places.source / "big", "big"}, with_faults(faults)));
        const std::string what = std::string(strsignal(c.signal_number)) + (c.unnamed_files ? "" : ", named copy");
        EXPECT_EQ(result.signal, c.signal_number) << what;
        EXPECT_EQ(places.source.read("big"), data) << what;
        EXPECT_EQ(places.target.listing(), "") << what;
    }
}

// A signal that comes once the copy has its new name, before the old one is
// removed, waits until the move is done: the file is then at its new name
// alone, never at both.
TEST(StamprenameCopy, FinishesTheMoveBeforeASignalThatComesOnceTheCopyIsNamed)
{
    const std::string data(3 * 1024 * 1024 + 17, 'n');
    for (const bool unnamed_files : {true, false}) {
        // 32 and 33 are the C library's own, which it neither holds nor
        // catches.
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, 32, 33}) {
            if (signal_number >= 32 && target_is_emulated)
                continue; // qemu-user moves real-time signals to other numbers
            two_file_systems places;
            SKIP_UNLESS_APART(places);
            places.source.write("big", data);
            std::vector<std::string> faults = {"COPY_FAULT_SIGNAL_NAMED=" + signal_for_program(signal_number)};
            if (!unnamed_files)
                faults.push_back("COPY_FAULT_NO_TMPFILE=1");
            const run_result result = run_program(
                stamprename_request(places.target.path(), {places.source / "big", "big"}, with_faults(faults)));
            const std::string what = std::string(strsignal(signal_number)) + (unnamed_files ? "" : ", named copy");
            EXPECT_EQ(result.signal, signal_number) << what;
            EXPECT_EQ(places.source.listing(), "") << what;
            EXPECT_EQ(places.target.listing(), "big\n") << what;
            EXPECT_TRUE(places.target.read("big") == data) << what;
        }
    }
}

// Real signals at moments of no one's choosing, again and again: whenever
// one comes, the source is whole and the destination holds the whole file
// or nothing at all. SIGKILL with unnamed copies; the signals that can be
// caught with named ones, which must not be left behind.
TEST(StamprenameCopy, LeavesNothingPartialWhateverMomentItIsKilled)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    const std::string data = marked_zeros(32 * 1024 * 1024, 4096);
    const int catchable[] = {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGPROF};
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const bool named = round % 2 == 1;
        const int signal_number = named ? catchable[random() % std::size(catchable)] : SIGKILL;
        places.source.write("big", data);
        started_program started = start_program(
            stamprename_request(places.target.path(), {places.source / "big", "moved"},
                                named ? with_faults({"COPY_FAULT_NO_TMPFILE=1"}) : std::vector<std::string>{}));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        kill(started.pid, signal_number);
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
        EXPECT_TRUE(result.signal == signal_number || result.status == 0) << "round " << round << ": " << result.errors;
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
        SKIP_UNLESS_APART(places);
        places.source.write("data", data);
        const run_result result = run_program(stamprename_request(
            places.target.path(), {places.source / "data", "data"},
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
    SKIP_UNLESS_APART(places);
    places.source.write("private", "secret");
    chmod((places.source / "private").c_str(), 0640);
    const run_result result = run_program(stamprename_request(
        places.target.path(), {places.source / "private", "moved"}, with_faults({"COPY_FAULT_REFUSE_MODES=1"})));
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
        const run_result result = run_program(stamprename_request(fuse.path(), {c.from, c.to}));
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

// A source whose access ACL opens it to one more user, not to its group,
// moved onto a file system that takes no ACLs: the mode's group bits (the
// ACL's mask) would open the copy to the group, so the copy is open to its
// owner alone.
TEST(StamprenameCopy, NeverOpensACopyToTheGroupWhereTheTargetTakesNoAcl)
{
    if (access("/usr/bin/setfacl", X_OK) != 0)
        GTEST_SKIP() << "needs setfacl (package acl)";
    fuse_mount fuse("--xattr-none");
    if (!fuse.mounted())
        GTEST_SKIP() << "cannot mount bindfs (needs root, bindfs and /dev/fuse)";
    scratch_dir source("/dev/shm");
    source.write("private", "secret");
    chmod((source / "private").c_str(), 0600);
    ASSERT_EQ(std::system(("setfacl -m u:1002:r-- " + (source / "private")).c_str()), 0);
    const run_result result = run_program(stamprename_request(fuse.path(), {source / "private", "moved"}));
    EXPECT_EQ(result.status, 0) << result.errors;
    struct stat status;
    ASSERT_EQ(stat((fuse.underneath() + "/moved").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << std::oct << (status.st_mode & 07777);
}

// A sparse file keeps its holes: 10 MiB with two small pieces of data fits
// on a file system of 256 KiB.
TEST(StamprenameCopy, KeepsHoles)
{
    small_file_system small(256);
    SKIP_UNLESS_MOUNTED(small);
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
    const run_result result = run_program(stamprename_request(small.path(), {source / "sparse", "sparse"}));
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
    SKIP_UNLESS_APART(places);
    places.source.write("tagged", "data");
    if (setxattr((places.source / "tagged").c_str(), "user.origin", "camera 7", 8, 0) != 0)
        GTEST_SKIP() << "/dev/shm takes no user attributes here";
    const run_result result =
        run_program(stamprename_request(places.target.path(), {places.source / "tagged", "tagged"}));
    EXPECT_EQ(result.status, 0) << result.errors;
    char value[64] = {};
    const ssize_t size = getxattr((places.target / "tagged").c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), "camera 7");
}

// The lines of a live log, 64 bytes each: line i is its number and a fixed
// text, so that a copy shows which lines it holds, in which order.
constexpr std::size_t log_line_size = 64;

std::string log_line(std::size_t number)
{
    std::string line = std::to_string(number);
    line.insert(0, 12 - line.size(), '0');
    line += " the live log goes on and on, line after line, okay\n";
    return line;
}

// What a writer that appends to a log records for the test, in memory it
// shares with it.
struct log_writer_state {
    std::atomic<bool> stop{false};
    // The lines written before the log's name was seen gone, or given to
    // another file: each of them was in the file while it had its name.
    std::atomic<long long> written_while_named{0};
};

// A writer process that appends lines to path through one descriptor, as a
// logging program does, and after each line checks that path is still its
// file, until told to stop.
pid_t start_log_writer(const std::string& path, std::size_t first_line, log_writer_state* state)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat own;
    if (fd < 0 || fstat(fd, &own) != 0)
        _exit(1);
    bool named = true;
    for (std::size_t number = first_line; !state->stop.load(); ++number) {
        const std::string line = log_line(number);
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(2);
        struct stat now;
        named = named && stat(path.c_str(), &now) == 0 && now.st_ino == own.st_ino && now.st_dev == own.st_dev;
        if (named)
            state->written_while_named.store(static_cast<long long>(number + 1));
    }
    _exit(0);
}

// A log appended to all through the move arrives with every line written
// while it had its old name, in order, whole, with nothing else; with an
// unnamed copy and a named one.
TEST(StamprenameCopy, KeepsEveryLineALiveLogWroteWhileItHadItsName)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    constexpr std::size_t lines_before = 256 * 1024; // 16 MiB
    for (const bool unnamed_files : {true, false}) {
        std::string log;
        log.reserve(lines_before * log_line_size);
        for (std::size_t number = 0; number < lines_before; ++number)
            log += log_line(number);
        places.source.write("app.log", log);
        void* shared = mmap(nullptr, sizeof(log_writer_state), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto* state = new (shared) log_writer_state;
        const pid_t writer = start_log_writer(places.source / "app.log", lines_before, state);
        ASSERT_GT(writer, 0);
        // Let it write for a moment first, as a live log has been.
        while (state->written_while_named.load() < static_cast<long long>(lines_before + 1000))
            std::this_thread::yield();
        const run_result result = run_program(
            stamprename_request(places.target.path(), {places.source / "app.log", "app-2026.log"},
                                unnamed_files ? std::vector<std::string>{} : with_faults({"COPY_FAULT_NO_TMPFILE=1"})));
        state->stop.store(true);
        int writer_status = 0;
        waitpid(writer, &writer_status, 0);
        const long long named_lines = state->written_while_named.load();
        munmap(shared, sizeof(log_writer_state));
        const char* what = unnamed_files ? "unnamed copy" : "named copy";
        ASSERT_EQ(result.status, 0) << what << ": " << result.errors;
        EXPECT_EQ(writer_status, 0) << what;
        EXPECT_EQ(places.source.listing(), "") << what;
        const std::string moved = places.target.read("app-2026.log");
        ASSERT_EQ(moved.size() % log_line_size, 0u) << what << ": a line arrived in part";
        const std::size_t lines = moved.size() / log_line_size;
        EXPECT_GE(static_cast<long long>(lines), named_lines) << what << ": lines written before the removal were lost";
        std::size_t first_wrong = lines;
        for (std::size_t number = 0; number < lines && first_wrong == lines; ++number)
            if (moved.compare(number * log_line_size, log_line_size, log_line(number)) != 0)
                first_wrong = number;
        EXPECT_EQ(first_wrong, lines) << what << ": line " << first_wrong << " is not the line written there";
        std::filesystem::remove(places.target / "app-2026.log");
    }
}

// A writer that appends faster than the copy goes does not keep the move
// going: the copy ends where the file ended once its old name was removed,
// with all that it held then, and what comes after goes to the writer's
// own file (here still at a second name).
TEST(StamprenameCopy, EndsTheCopyOfALogGrowingFasterThanTheCopyGoes)
{
    const std::string data(1024 * 1024, 'd');
    constexpr long long limit = 1024LL * 1024 * 1024;
    for (const bool unnamed_files : {true, false}) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        places.source.write("app.log", data);
        const std::string writers_file = places.source / "writers-file";
        ASSERT_EQ(link((places.source / "app.log").c_str(), writers_file.c_str()), 0);
        std::vector<std::string> faults = {"COPY_FAULT_GROW=" + std::to_string(limit), "COPY_FAULT_SOURCE=" + writers_file};
        if (!unnamed_files)
            faults.push_back("COPY_FAULT_NO_TMPFILE=1");
        const run_result result = run_program(stamprename_request(
            places.target.path(), {places.source / "app.log", "app-2026.log"}, with_faults(faults)));
        const char* what = unnamed_files ? "unnamed copy" : "named copy";
        ASSERT_EQ(result.status, 0) << what << ": " << result.errors;
        EXPECT_EQ(places.source.listing(), "writers-file\n") << what;
        const std::string moved = places.target.read("app-2026.log");
        const std::string written = places.source.read("writers-file");
        EXPECT_LT(moved.size(), written.size()) << what << ": the copy went on after the old name was removed";
        EXPECT_GT(moved.size(), data.size()) << what << ": what was appended before the removal is missing";
        EXPECT_TRUE(written.compare(0, moved.size(), moved) == 0) << what;
        std::filesystem::remove(places.target / "app-2026.log");
    }
}

// A source cut short once part of it is copied is not moved: the copy would
// be a file that never was (the old length, with the end it no longer has,
// or zeros). The source stays, cut as it is, and nothing is at the new name.
TEST(StamprenameCopy, RefusesASourceCutShortDuringTheCopy)
{
    const std::string data(3 * 1024 * 1024 + 5, 'c');
    for (const bool unnamed_files : {true, false}) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        places.source.write("big", data);
        std::vector<std::string> faults = {"COPY_FAULT_CUT=100000", "COPY_FAULT_SOURCE=" + (places.source / "big")};
        if (!unnamed_files)
            faults.push_back("COPY_FAULT_NO_TMPFILE=1");
        const run_result result =
            run_program(stamprename_request(places.target.path(), {places.source / "big", "big"}, with_faults(faults)));
        const char* what = unnamed_files ? "unnamed copy" : "named copy";
        EXPECT_EQ(result.status, 253) << what;
        EXPECT_EQ(result.errors, "Renaming file:: Device or resource busy\nRenaming " + (places.source / "big") +
                                     " to big.\n")
            << what;
        EXPECT_EQ(places.source.read("big"), data.substr(0, 100000)) << what;
        EXPECT_EQ(places.target.listing(), "") << what;
    }
}

// Cut short by another program at moments of no one's choosing: the move
// either refuses, leaving the source and nothing at the new name, or moves
// the whole file as it was before or after the cut; never one padded out.
TEST(StamprenameCopy, NeverMovesAFileCutShortWhateverMomentItIsCut)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    const std::string data = marked_zeros(48 * 1024 * 1024, 512);
    constexpr off_t cut = 1024 * 1024;
    std::mt19937 random(5);
    int refused = 0;
    for (int round = 0; round < 16; ++round) {
        places.source.write("big", data);
        started_program started =
            start_program(stamprename_request(places.target.path(), {places.source / "big", "moved"}));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        truncate((places.source / "big").c_str(), cut);
        const run_result result = finish_program(started);
        if (result.status == 0) {
            EXPECT_EQ(places.source.listing(), "") << "round " << round;
            const std::string moved = places.target.read("moved");
            EXPECT_TRUE(moved == data || moved == data.substr(0, cut))
                << "round " << round << ": " << moved.size() << " bytes arrived";
        } else {
            ++refused;
            EXPECT_EQ(result.status, 253) << "round " << round;
            EXPECT_EQ(result.errors.substr(0, 40), "Renaming file:: Device or resource busy\n") << "round " << round;
            EXPECT_EQ(places.target.listing(), "") << "round " << round;
            EXPECT_EQ(places.source.read("big"), data.substr(0, cut)) << "round " << round;
        }
        std::filesystem::remove(places.target / "moved");
        std::filesystem::remove(places.source / "big");
    }
    std::printf("%d of 16 moves refused a source cut short\n", refused);
}

// What the owner, the mode, an access ACL and file capabilities say of who
// may do what arrives with the copy, whatever default ACL the destination's
// directory holds: the copy is never open to anyone the source was not.
TEST(StamprenameCopy, KeepsWhoMayDoWhat)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set file capabilities and owners";
    if (access("/usr/bin/setfacl", X_OK) != 0)
        GTEST_SKIP() << "needs setfacl (package acl)";
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    // The destination's directory lets user 1001 in on every new file.
    if (std::system(("setfacl -d -m u:1001:rwx " + places.target.path()).c_str()) != 0)
        GTEST_SKIP() << "the destination's file system takes no ACLs";

    struct access_case {
        const char* name;
        mode_t mode;
        const char* acl;         // setfacl's -m argument for the source, or nullptr
        bool capabilities;
        const char* appended;    // what a writer appends once the copy is complete, or ""
    };
    // Once its owner appends to a file, the kernel clears its set-id bits and
    // capabilities, and its times move on: the copy has what the source has
    // then, not what it had when the copy began.
    const access_case cases[] = {
        {"private", 0640, nullptr, false, ""},
        {"shared", 0640, "u:1002:r--", false, ""},
        {"ping", 04755, nullptr, true, ""},
        {"growing-ping", 04755, nullptr, true, " and more"},
        {"growing-shared", 0640, "u:1002:r--", false, " and more"},
    };
    for (const access_case& c : cases) {
        places.source.write(c.name, "data");
        const std::string from = places.source / c.name;
        chown(from.c_str(), 1003, 1004);
        chmod(from.c_str(), c.mode);
        if (c.acl != nullptr) {
            ASSERT_EQ(std::system(("setfacl -m " + std::string(c.acl) + " " + from).c_str()), 0);
        }
        if (c.capabilities) {
            ASSERT_EQ(setxattr(from.c_str(), "security.capability", capability, sizeof capability, 0), 0);
        }
        char source_acl[256];
        const ssize_t source_acl_size = getxattr(from.c_str(), "system.posix_acl_access", source_acl, sizeof source_acl);
        // The source as it is after the move, through a second link to it.
        const std::string source_link = from + ".link";
        ASSERT_EQ(link(from.c_str(), source_link.c_str()), 0);

        const run_result result = run_program(stamprename_request(
            places.target.path(), {from, c.name},
            *c.appended == '\0'
                ? std::vector<std::string>{}
                : with_faults({"COPY_FAULT_APPEND=" + std::string(c.appended), "COPY_FAULT_SOURCE=" + from})));
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.errors;
        const std::string to = places.target / c.name;
        EXPECT_EQ(places.target.read(c.name), "data" + std::string(c.appended)) << c.name;
        const bool appended = *c.appended != '\0';
        const mode_t expected_mode = (c.mode | (c.acl != nullptr ? 0040 : 0)) & (appended ? 0777 : 07777);
        struct stat source_now;
        ASSERT_EQ(stat(source_link.c_str(), &source_now), 0);
        ASSERT_EQ(source_now.st_mode & 07777, expected_mode) << c.name << std::oct << " " << (source_now.st_mode & 07777);
        struct stat status;
        ASSERT_EQ(stat(to.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, expected_mode) << c.name << std::oct << " " << (status.st_mode & 07777);
        EXPECT_TRUE(status.st_mtim.tv_sec == source_now.st_mtim.tv_sec &&
                    status.st_mtim.tv_nsec == source_now.st_mtim.tv_nsec)
            << c.name << ": modified at " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec << ", the source at "
            << source_now.st_mtim.tv_sec << "." << source_now.st_mtim.tv_nsec;
        EXPECT_EQ(status.st_uid, 1003u) << c.name;
        EXPECT_EQ(status.st_gid, 1004u) << c.name;
        char acl[256];
        const ssize_t acl_size = getxattr(to.c_str(), "system.posix_acl_access", acl, sizeof acl);
        if (c.acl == nullptr) {
            EXPECT_LT(acl_size, 0) << c.name << ": the destination's default ACL came with the copy";
        } else {
            ASSERT_GT(source_acl_size, 0);
            EXPECT_EQ(std::string(acl, acl_size > 0 ? static_cast<std::size_t>(acl_size) : 0),
                      std::string(source_acl, static_cast<std::size_t>(source_acl_size)))
                << c.name;
        }
        unsigned char kept[32];
        const ssize_t kept_size = getxattr(to.c_str(), "security.capability", kept, sizeof kept);
        const std::string expected_capability =
            c.capabilities && !appended ? std::string(reinterpret_cast<const char*>(capability), sizeof capability)
                                        : "";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept), kept_size > 0 ? static_cast<std::size_t>(kept_size) : 0),
                  expected_capability)
            << c.name << ": the capabilities differ";
    }
}

// Moved by someone who may not give the copy the source's owner or group,
// the copy is theirs, and its group, theirs too, gets no more than others
// had: its members could use the source only as others.
TEST(StamprenameCopy, NeverOpensACopyToTheMoversGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    for (const std::string& path : {places.source.path(), places.target.path()})
        chmod(path.c_str(), 0777);
    places.source.write("shared", "data");
    const std::string from = places.source / "shared";
    chown(from.c_str(), 1003, 1004);
    chmod(from.c_str(), 0664);
    const run_result result =
        run_program(as_unprivileged(stamprename_request(places.target.path(), {from, places.target / "shared"})));
    ASSERT_EQ(result.status, 0) << result.errors;
    struct stat status;
    ASSERT_EQ(stat((places.target / "shared").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << std::oct << (status.st_mode & 07777);
}

// What a move must keep of a file, as seen through its name.
struct file_facts {
    std::string content;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    long long mtime_ns = 0;
    std::string capability;
    std::string user_attribute;
    long long allocated = 0;
};

std::string attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0);
}

file_facts facts_of(const std::string& path)
{
    file_facts facts;
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return facts;
    std::ifstream in(path, std::ios::binary);
    facts.content.assign(std::istreambuf_iterator<char>(in), {});
    facts.mode = status.st_mode & 07777;
    facts.uid = status.st_uid;
    facts.gid = status.st_gid;
    facts.mtime_ns = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
    facts.capability = attribute(path, "security.capability");
    facts.user_attribute = attribute(path, "user.origin");
    facts.allocated = static_cast<long long>(status.st_blocks) * 512;
    return facts;
}

// Out to each kind of file system the kernel has and back again, a sparse
// set-id file with capabilities and an attribute arrives whole with its
// holes, owner, mode, capabilities, attribute and time: each kind answers
// the copy's calls in its own way.
TEST(StamprenameCopy, KeepsAllOfAFileOnEveryKindOfFileSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount file systems and set capabilities";
    std::string data(8 * 1024 * 1024, '\0');
    data.replace(0, 5, "start");
    data.replace(5 * 1024 * 1024, 6, "middle");
    data.replace(data.size() - 3, 3, "end");
    int kinds = 0;
    std::string missing;
    for (const char* type : {"xfs", "btrfs", "ext4"}) {
        small_file_system there(type, 320);
        if (!there.mounted()) {
            missing += std::string(" ") + type;
            continue;
        }
        ++kinds;
        scratch_dir here("/dev/shm");
        const std::string path = here / "tool";
        {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            for (const std::size_t at : {std::size_t{0}, std::size_t{5 * 1024 * 1024}, data.size() - 3})
                ASSERT_GT(pwrite(fd, data.data() + at, 6 < data.size() - at ? 6 : data.size() - at, static_cast<off_t>(at)), 0);
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(data.size())), 0);
            const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
            ASSERT_EQ(fchown(fd, 1003, 1004), 0);
            ASSERT_EQ(fchmod(fd, 04750), 0);
            ASSERT_EQ(fsetxattr(fd, "user.origin", "camera 7", 8, 0), 0);
            ASSERT_EQ(fsetxattr(fd, "security.capability", capability, sizeof capability, 0), 0);
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
        }
        const file_facts before = facts_of(path);
        ASSERT_TRUE(before.content == data);
        for (const auto& [from, to] : {std::pair{path, there / "tool"}, std::pair{there / "tool", path}}) {
            const run_result result = run_program(stamprename_request(there.path(), {from, to}));
            const std::string what = std::string(type) + (to == path ? ", back" : ", out");
            ASSERT_EQ(result.status, 0) << what << ": " << result.errors;
            const file_facts after = facts_of(to);
            EXPECT_TRUE(after.content == data) << what;
            EXPECT_EQ(after.mode, before.mode) << what << std::oct << ": " << after.mode;
            EXPECT_EQ(after.uid, before.uid) << what;
            EXPECT_EQ(after.gid, before.gid) << what;
            EXPECT_EQ(after.mtime_ns, before.mtime_ns) << what;
            EXPECT_EQ(after.capability, before.capability) << what;
            EXPECT_EQ(after.user_attribute, "camera 7") << what;
            EXPECT_LT(after.allocated, 1024 * 1024) << what << ": the holes were filled";
            EXPECT_FALSE(std::filesystem::exists(from)) << what;
        }
    }
    if (kinds == 0)
        GTEST_SKIP() << "cannot loop-mount any of" << missing;
    if (!missing.empty())
        std::printf("not mounted here:%s\n", missing.c_str());
}

// A limit on the size of files the run may write (ulimit -f) makes the copy
// fail with a report, instead of ending the run by SIGXFSZ with a named copy
// left behind.
TEST(StamprenameCopy, ReportsAFileSizeLimit)
{
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit (package util-linux)";
    const std::string data(3 * 1024 * 1024, 'f');
    for (const bool unnamed_files : {true, false}) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        places.source.write("big", data);
        run_request request =
            stamprename_request(places.target.path(), {places.source / "big", "big"},
                                unnamed_files ? std::vector<std::string>{} : with_faults({"COPY_FAULT_NO_TMPFILE=1"}));
        request.arguments = {"prlimit", "--fsize=1048576", STAMPRENAME_PATH, places.source / "big", "big"};
        request.program = "/usr/bin/prlimit";
        const run_result result = run_program(request);
        const char* what = unnamed_files ? "unnamed copy" : "named copy";
        EXPECT_EQ(result.signal, 0) << what;
        EXPECT_EQ(result.status, 253) << what;
        EXPECT_EQ(result.errors, "Renaming file:: File too large\nRenaming " + (places.source / "big") + " to big.\n")
            << what;
        EXPECT_EQ(places.source.read("big"), data) << what;
        EXPECT_EQ(places.target.listing(), "") << what;
    }
}

// What cannot cross file systems says so, however it is named.
TEST(StamprenameCopy, RefusesDirectoriesAndLinksAcross)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    std::filesystem::create_directory(places.source / "folder");
    places.source.write("folder/inside", "kept");
    places.source.write("file", "data");
    std::filesystem::create_symlink("file", places.source / "link");
    struct name_case {
        std::string from;
        const char* error;
    };
    const name_case cases[] = {
        {places.source / "folder", "Improper link"},
        {places.source / "folder/", "Improper link"},
        {places.source / "link", "Improper link"},
        {places.source / "file/", "Not a directory"},
    };
    for (const name_case& c : cases) {
        const run_result result = run_program(stamprename_request(places.target.path(), {c.from, "moved"}));
        EXPECT_EQ(result.status, 253) << c.from;
        EXPECT_EQ(result.errors, "Renaming file:: " + std::string(c.error) + "\nRenaming " + c.from + " to moved.\n");
    }
    EXPECT_EQ(places.source.listing(), "file\nfolder\nlink\n");
    EXPECT_EQ(places.target.listing(), "");
}

// A name the destination cannot hold fails before anything is copied: a
// 1 MiB file to a file system of 256 KiB reports the name, not the room.
TEST(StamprenameCopy, RefusesANameTooLongBeforeCopying)
{
    small_file_system small(256);
    SKIP_UNLESS_MOUNTED(small);
    scratch_dir source("/dev/shm");
    source.write("big", std::string(1024 * 1024, 'n'));
    const std::string name(256, 'n');
    const run_result result = run_program(stamprename_request(small.path(), {source / "big", name}));
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.errors, "Renaming file:: File name too long\nRenaming " + (source / "big") + " to " + name + ".\n");
    EXPECT_EQ(source.listing(), "big\n");
    EXPECT_TRUE(std::filesystem::is_empty(small.path()));
}

#define SKIP_UNLESS_FAULTS_MOUNTED(fuse)                                                                           \
    if (!(fuse).mounted())                                                                                         \
        GTEST_SKIP() << "cannot mount the fault file system (needs root, /dev/fuse and libfuse3)"

// A file whose size says less than it holds (0, as in /proc and some network
// file systems) arrives whole, and only then is it removed.
TEST(StamprenameCopy, CopiesAllOfAFileWhoseSizeSaysLess)
{
    const fuse_mount fuse = fuse_mount::fault_fs("size_lies");
    SKIP_UNLESS_FAULTS_MOUNTED(fuse);
    scratch_dir target("/dev/shm");
    std::mt19937 random(7);
    std::string data(18893, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    {
        std::ofstream(fuse.underneath() + "/report", std::ios::binary) << data;
    }
    const run_result result = run_program(stamprename_request(target.path(), {fuse / "report", "report"}));
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(target.read("report") == data) << target.read("report").size() << " bytes arrived";
    EXPECT_TRUE(std::filesystem::is_empty(fuse.underneath()));
}

// A source that cannot be read, or a destination that fails late (at the
// close, the sync or the writes of the copy), fails the move: the source
// stays whole, and nothing is left at the new name.
TEST(StamprenameCopy, LeavesTheSourceWhenAFileSystemFails)
{
    const std::string data(300 * 1000, 'l');
    struct fault_case {
        const char* faults;
        bool source_faults; // the source is on the faulty file system, else the destination
    };
    for (const fault_case& c : {fault_case{"read_error_page=204800", true},
                                fault_case{"read_error_page=204800,direct_io", true}, fault_case{"flush_error", false},
                                fault_case{"fsync_error", false}, fault_case{"write_error", false}}) {
        const fuse_mount fuse = fuse_mount::fault_fs(c.faults);
        SKIP_UNLESS_FAULTS_MOUNTED(fuse);
        scratch_dir elsewhere("/dev/shm");
        const std::string source_dir = c.source_faults ? fuse.underneath() : elsewhere.path();
        const std::string target_dir = c.source_faults ? elsewhere.path() : fuse.path();
        {
            std::ofstream(source_dir + "/log", std::ios::binary) << data;
        }
        const std::string from = (c.source_faults ? fuse.path() : elsewhere.path()) + "/log";
        const run_result result = run_program(stamprename_request(target_dir, {from, "log-2026"}));
        EXPECT_EQ(result.status, 253) << c.faults;
        EXPECT_EQ(result.errors, "Renaming file:: Input/output error\nRenaming " + from + " to log-2026.\n")
            << c.faults;
        scratch_dir reader;
        std::filesystem::copy_file(source_dir + "/log", reader / "log");
        EXPECT_TRUE(reader.read("log") == data) << c.faults;
        EXPECT_TRUE(std::filesystem::is_empty(c.source_faults ? elsewhere.path() : fuse.underneath())) << c.faults;
    }
}

// Destinations that refuse what they do not keep with ENOSYS, that refuse to
// set a file to the size it has, that have no no-replace renames (where the
// rename is a link and an unlink, after which this FUSE file system lets the
// copy's descriptor go stale), or neither those nor hard links (as FAT and
// FUSE FAT file systems do) still take files, a sparse one included, and
// still never replace one.
TEST(StamprenameCopy, MovesOntoFileSystemsThatRefuseWhatTheyDoNotKeep)
{
    std::string sparse(1024 * 1024, '\0');
    sparse.replace(4096, 5, "start");
    for (const char* faults : {"setattr_enosys", "truncate_same_size_eperm", "no_noreplace", "no_noreplace,no_link",
                               "setattr_enosys,truncate_same_size_eperm,no_noreplace,no_link"}) {
        const fuse_mount fuse = fuse_mount::fault_fs(faults);
        SKIP_UNLESS_FAULTS_MOUNTED(fuse);
        scratch_dir source("/dev/shm");
        source.write("file", "data");
        source.write("sparse", sparse);
        source.write("other", "mine");
        {
            std::ofstream(fuse.underneath() + "/taken") << "precious";
        }
        struct move_case {
            const char* from;
            const char* to;
            int status;
        };
        for (const move_case& c : {move_case{"file", "file", 0}, move_case{"sparse", "sparse", 0},
                                   move_case{"other", "taken", 253}}) {
            const run_result result = run_program(stamprename_request(fuse.path(), {source / c.from, c.to}));
            EXPECT_EQ(result.status, c.status) << faults << ": " << c.from << ": " << result.errors;
        }
        EXPECT_EQ(source.listing(), "other\n") << faults;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fuse.underneath()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"file", "sparse", "taken"})) << faults;
        scratch_dir reader;
        for (const char* name : {"file", "sparse", "taken"})
            std::filesystem::copy_file(fuse.underneath() + "/" + name, reader / name);
        EXPECT_EQ(reader.read("file"), "data") << faults;
        EXPECT_TRUE(reader.read("sparse") == sparse) << faults;
        EXPECT_EQ(reader.read("taken"), "precious") << faults;
    }
}

// Another program's command, run at a moment of the move (testing/copy_faults.c):
// at is "fsync:1" (the copy complete, before it is named), "fsync:2" (just
// named), "unlinkat:1" (right before the old name is removed), and so on.
std::vector<std::string> run_at(const std::string& at, const std::string& command,
                                std::vector<std::string> more = {})
{
    more.push_back("COPY_FAULT_RUN_AT=" + at);
    more.push_back("COPY_FAULT_RUN=" + command);
    return with_faults(std::move(more));
}

// A file of versioned records, each block of 4 KiB naming the version and
// its place, so that a copy shows which version each part came from.
std::string versioned(int version, std::size_t blocks)
{
    std::string data;
    for (std::size_t block = 0; block < blocks; ++block) {
        std::string record = "{\"version\": " + std::to_string(version) + ", \"block\": " + std::to_string(block) + "}";
        record.resize(4096, ' ');
        record.back() = '\n';
        data += record;
    }
    return data;
}

// A source rewritten while it is copied, cut and grown again with another
// version or written in place, is not moved, before the copy is named or
// once it is, unnamed or named: the copy would be a file that never was.
// The source stays as the writer left it, and nothing is at the new name.
TEST(StamprenameCopy, RefusesASourceRewrittenDuringTheCopy)
{
    const std::string first = versioned(1, 768); // 3 MiB
    const std::string second = versioned(2, 768);
    std::string header_rewritten = first;
    header_rewritten.replace(0, 14, "{\"version\": 9,");
    struct rewrite_case {
        const char* what;
        const char* at;
        bool in_place;
        std::string expected; // the source once rewritten
    };
    const rewrite_case cases[] = {
        {"cut and regrown, before the copy is named", "fsync:1", false, second},
        {"cut and regrown, once it is named", "fsync:2", false, second},
        {"written in place, before the copy is named", "fsync:1", true, header_rewritten},
        {"written in place, once it is named", "fsync:2", true, header_rewritten},
    };
    for (const rewrite_case& c : cases) {
        for (const bool unnamed_files : {true, false}) {
            two_file_systems places;
            SKIP_UNLESS_APART(places);
            places.source.write("data", first);
            places.source.write("next", c.expected);
            const std::string from = places.source / "data";
            // cat truncates the file as it opens it; dd writes in place.
            const std::string command = c.in_place ? "head -c 14 " + (places.source / "next") + " | dd of=" + from +
                                                         " conv=notrunc status=none"
                                                   : "cat " + (places.source / "next") + " > " + from;
            std::vector<std::string> more;
            if (!unnamed_files)
                more.push_back("COPY_FAULT_NO_TMPFILE=1");
            const run_result result =
                run_program(stamprename_request(places.target.path(), {from, "moved"}, run_at(c.at, command, more)));
            const std::string what = std::string(c.what) + (unnamed_files ? "" : ", named copy");
            EXPECT_EQ(result.status, 253) << what;
            EXPECT_EQ(result.errors, "Renaming file:: Device or resource busy\nRenaming " + from + " to moved.\n")
                << what;
            EXPECT_TRUE(places.source.read("data") == c.expected) << what;
            EXPECT_EQ(places.target.listing(), "") << what;
        }
    }
}

// What is written in place to the source after the last check, in the
// moment before its old name goes (a record written through a mapping into
// what a truncate appended, or a header written again), is reported: the
// move is done, the file is at its new name as it was at that check, and
// the run fails with EBUSY instead of saying all was kept.
TEST(StamprenameCopy, ReportsAWriteInPlaceJustBeforeTheRemoval)
{
    const std::string first = versioned(1, 256); // 1 MiB
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs python3 to write through a mapping";
    for (const bool unnamed_files : {true, false}) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        const std::string from = places.source / "data";
        std::vector<std::string> more;
        if (!unnamed_files)
            more.push_back("COPY_FAULT_NO_TMPFILE=1");
        const char* what = unnamed_files ? "unnamed copy" : "named copy";
        const std::string busy = "Renaming file:: Device or resource busy\nRenaming " + from + " to ";

        places.source.write("data", first);
        run_result result = run_program(stamprename_request(
            places.target.path(), {from, "in-place"},
            run_at("unlinkat:1", "printf '{\"version\": 9,' | dd of=" + from + " conv=notrunc status=none", more)));
        EXPECT_EQ(result.status, 253) << what;
        EXPECT_EQ(result.errors, busy + "in-place.\n") << what;
        EXPECT_TRUE(places.target.read("in-place") == first) << what;

        // Grown by a truncate once the copy is named, which the last check
        // copies as zeros; then a record written into them through a mapping.
        places.source.write("data", first);
        std::vector<std::string> grow = more;
        grow.push_back("COPY_FAULT_RUN_2_AT=fsync:2");
        grow.push_back("COPY_FAULT_RUN_2=truncate -s +4096 " + from);
        const std::string record = "python3 -c \"import mmap, os; fd = os.open('" + from +
                                   "', os.O_RDWR); m = mmap.mmap(fd, 0); m[" + std::to_string(first.size() + 100) +
                                   ":" + std::to_string(first.size() + 106) + "] = b'record'; m.close()\"";
        result = run_program(
            stamprename_request(places.target.path(), {from, "mapped"}, run_at("unlinkat:1", record, grow)));
        EXPECT_EQ(result.status, 253) << what;
        EXPECT_EQ(result.errors, busy + "mapped.\n") << what;
        EXPECT_TRUE(places.target.read("mapped") == first + std::string(4096, '\0')) << what;
        EXPECT_EQ(places.source.listing(), "") << what;
    }
}

// The copy's mode and ACL are the source's as they are when the old name
// goes: a chmod or an ACL entry taken away once the copy is complete, or
// right before the removal, is not undone by the move, and no entry comes
// back.
TEST(StamprenameCopy, KeepsTheAccessTheSourceHasAtTheEnd)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file an ACL entry for another user";
    if (access("/usr/bin/setfacl", X_OK) != 0)
        GTEST_SKIP() << "needs setfacl (package acl)";
    struct change_case {
        const char* at;
        const char* command; // run on the source's path
    };
    const change_case cases[] = {
        {"fsync:2", "chmod 600"},          {"unlinkat:1", "chmod 600"},
        {"fsync:2", "setfacl -x u:1002"},  {"unlinkat:1", "setfacl -x u:1002"},
        {"unlinkat:1", "setfacl -b"},      {"unlinkat:1", "setfacl -m u:1005:r"},
    };
    for (const change_case& c : cases) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        const std::string from = places.source / "shared";
        places.source.write("shared", "data");
        chmod(from.c_str(), 0664);
        ASSERT_EQ(std::system(("setfacl -m u:1002:rw " + from).c_str()), 0);
        const std::string source_link = places.source / "link";
        ASSERT_EQ(link(from.c_str(), source_link.c_str()), 0);
        const std::string what = std::string(c.command) + " at " + c.at;
        const run_result result = run_program(stamprename_request(places.target.path(), {from, "moved"},
                                                                  run_at(c.at, std::string(c.command) + " " + from)));
        ASSERT_EQ(result.status, 0) << what << ": " << result.errors;
        struct stat source_now, moved;
        ASSERT_EQ(stat(source_link.c_str(), &source_now), 0);
        ASSERT_EQ(stat((places.target / "moved").c_str(), &moved), 0);
        EXPECT_EQ(moved.st_mode & 07777, source_now.st_mode & 07777) << what;
        EXPECT_EQ(attribute(places.target / "moved", "system.posix_acl_access"),
                  attribute(source_link, "system.posix_acl_access"))
            << what;
    }
}

// Moved out to XFS and back, a file with an ACL entry keeps its real ACL and
// nothing of XFS's own copy of it (trusted.SGI_ACL_FILE, which the kernel
// lists as a plain attribute): carried raw, it would bring back on XFS an
// entry taken away on the way.
TEST(StamprenameCopy, CarriesNoAttributeAFileSystemKeepsForItself)
{
    if (geteuid() != 0 || access("/usr/bin/setfacl", X_OK) != 0)
        GTEST_SKIP() << "needs root and setfacl (package acl)";
    small_file_system xfs("xfs", 320);
    if (!xfs.mounted())
        GTEST_SKIP() << "cannot loop-mount XFS here";
    scratch_dir shm("/dev/shm");
    {
        std::ofstream(xfs / "r") << "data";
    }
    ASSERT_EQ(std::system(("setfacl -m u:1002:rw " + (xfs / "r")).c_str()), 0);
    run_result result = run_program(stamprename_request(shm.path(), {xfs / "r", shm / "r"}));
    ASSERT_EQ(result.status, 0) << result.errors;
    char names[4096];
    const ssize_t length = listxattr((shm / "r").c_str(), names, sizeof names);
    ASSERT_GE(length, 0);
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1)
        EXPECT_NE(std::string(name).rfind("trusted.SGI_", 0), 0u) << name << " came with the file";
    ASSERT_EQ(std::system(("setfacl -x u:1002 -m u:1005:r " + (shm / "r")).c_str()), 0);
    const std::string acl = attribute(shm / "r", "system.posix_acl_access");
    result = run_program(stamprename_request(shm.path(), {shm / "r", xfs / "r2"}));
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(attribute(xfs / "r2", "system.posix_acl_access"), acl);
}

// A file with more attribute names than the kernel can list (64 KiB of
// them, which XFS holds) is not moved: its attributes would be lost.
TEST(StamprenameCopy, RefusesAFileWithMoreAttributesThanCanBeListed)
{
    small_file_system xfs("xfs", 320);
    if (!xfs.mounted())
        GTEST_SKIP() << "cannot loop-mount XFS here (needs root)";
    scratch_dir shm("/dev/shm");
    {
        std::ofstream(xfs / "tagged") << "data";
    }
    for (int i = 0; i < 300; ++i) {
        std::string name = "user." + std::to_string(i) + ".";
        name.resize(250, 'n');
        ASSERT_EQ(setxattr((xfs / "tagged").c_str(), name.c_str(), "v", 1, 0), 0) << name;
    }
    static char names[64 * 1024];
    ASSERT_LT(listxattr((xfs / "tagged").c_str(), names, sizeof names), 0);
    ASSERT_EQ(errno, E2BIG);
    const run_result result = run_program(stamprename_request(shm.path(), {xfs / "tagged", "moved"}));
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.errors, "Renaming file:: Argument list too long\nRenaming " + (xfs / "tagged") + " to moved.\n");
    EXPECT_TRUE(std::filesystem::exists(xfs / "tagged"));
    EXPECT_EQ(shm.listing(), "");
}

// A size at the largest offset ends: the file system that cannot hold it
// says so, and nothing is left.
TEST(StamprenameCopy, EndsWithTheLargestSize)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    places.source.write("big", "");
    const off_t largest = std::numeric_limits<off_t>::max();
    ASSERT_EQ(truncate((places.source / "big").c_str(), largest), 0);
    run_request request = stamprename_request(places.target.path(), {places.source / "big", "big"});
    // A move that does not end is ended, and fails the test.
    request.arguments = {"timeout", "60", STAMPRENAME_PATH, places.source / "big", "big"};
    request.program = "/usr/bin/timeout";
    const run_result result = run_program(request);
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.errors, "Renaming file:: File too large\nRenaming " + (places.source / "big") + " to big.\n");
    struct stat status;
    ASSERT_EQ(stat((places.source / "big").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, largest);
    EXPECT_EQ(places.target.listing(), "");
}

// In a directory others may write, a file put at the copy's names is never
// moved in place of the source, nor removed: a named copy's temporary must
// still be the copy when it is renamed, and the new name must be the copy
// before the old name goes; otherwise the move fails and the source stays.
TEST(StamprenameCopy, MovesNoFilePutInPlaceOfTheCopy)
{
    struct plant_case {
        bool unnamed_files;
        const char* at;
        const char* command; // run in the destination's directory
        const char* planted; // where the planted file is found after the run
    };
    const plant_case cases[] = {
        {false, "fsync:1", "for f in .stamp-move-*; do mv $f stolen; echo planted > $f; done", ".stamp-move-"},
        {true, "fsync:2", "mv moved stolen; echo planted > moved", "moved"},
    };
    for (const plant_case& c : cases) {
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        places.source.write("data", "the source");
        std::vector<std::string> more;
        if (!c.unnamed_files)
            more.push_back("COPY_FAULT_NO_TMPFILE=1");
        const std::string from = places.source / "data";
        const run_result result =
            run_program(stamprename_request(places.target.path(), {from, "moved"},
                                            run_at(c.at, "cd " + places.target.path() + " && " + c.command, more)));
        const char* what = c.unnamed_files ? "unnamed copy" : "named copy";
        EXPECT_EQ(result.status, 253) << what;
        EXPECT_EQ(result.errors, "Renaming file:: File exists\nRenaming " + from + " to moved.\n") << what;
        EXPECT_EQ(places.source.read("data"), "the source") << what;
        // The copy renamed away stays where it was put, with the planted file.
        std::string planted;
        for (const auto& entry : std::filesystem::directory_iterator(places.target.path()))
            if (entry.path().filename().string().rfind(c.planted, 0) == 0)
                planted += places.target.read(entry.path().filename().string());
        EXPECT_EQ(planted, "planted\n") << what;
        EXPECT_EQ(places.target.read("stolen"), "the source") << what;
        if (!c.unnamed_files) {
            EXPECT_FALSE(places.target.exists("moved")) << what;
        }
    }
}

// The names in the directory under a FUSE mount, sorted, one per line.
std::string fuse_listing(const fuse_mount& fuse)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fuse.underneath()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names)
        listing += name + "\n";
    return listing;
}

// Where names are short (a FUSE file system with a limit of 12 bytes), the
// named copy's name fits wherever the new name does; with a small stack
// (ulimit -s 256) the copy runs as with any, and leaves nothing behind.
TEST(StamprenameCopy, MovesWithShortNamesAndASmallStack)
{
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit (package util-linux)";
    const std::string data(3 * 1024 * 1024 + 1, 's');
    for (const bool small_stack : {false, true}) {
        const fuse_mount fuse = fuse_mount::fault_fs(small_stack ? "" : "name_max=12");
        SKIP_UNLESS_FAULTS_MOUNTED(fuse);
        scratch_dir shm("/dev/shm");
        shm.write("app.log", data);
        run_request request = stamprename_request(fuse.path(), {shm / "app.log", "dest.log"});
        if (small_stack) {
            request.arguments = {"prlimit", "--stack=262144", STAMPRENAME_PATH, shm / "app.log", "dest.log"};
            request.program = "/usr/bin/prlimit";
        }
        const run_result result = run_program(request);
        const char* what = small_stack ? "small stack" : "short names";
        EXPECT_EQ(result.signal, 0) << what;
        EXPECT_EQ(result.status, 0) << what << ": " << result.errors;
        EXPECT_EQ(shm.listing(), "") << what;
        EXPECT_EQ(fuse_listing(fuse), "dest.log\n") << what;
        if (!std::filesystem::exists(fuse.underneath() + "/dest.log"))
            continue;
        scratch_dir reader;
        std::filesystem::copy_file(fuse.underneath() + "/dest.log", reader / "dest.log");
        EXPECT_TRUE(reader.read("dest.log") == data) << what;
    }
}

// A move that fails leaves the source's access time as it was: the copy's
// reads do not move it where the mover may say so.
TEST(StamprenameCopy, LeavesTheAccessTimeOfASourceItFailsToMove)
{
    const fuse_mount fuse = fuse_mount::fault_fs("fsync_error");
    SKIP_UNLESS_FAULTS_MOUNTED(fuse);
    scratch_dir shm("/dev/shm");
    shm.write("log", std::string(300000, 'a'));
    // Older than its modification, so that a read would move it.
    const struct timespec times[2] = {{978307200, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, (shm / "log").c_str(), times, 0), 0);
    const run_result result = run_program(stamprename_request(fuse.path(), {shm / "log", "log"}));
    EXPECT_EQ(result.status, 253) << result.errors;
    struct stat status;
    ASSERT_EQ(stat((shm / "log").c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 978307200);
}

// What was appended just before the removal that the target has no room for
// fails the move with the file at its new name as it was at the last check:
// its bytes, its attributes and its time, nothing of the append.
TEST(StamprenameCopy, KeepsTheCheckedFileWhereWhatWasAppendedLastDoesNotFit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system and set capabilities";
    small_file_system small(1024);
    SKIP_UNLESS_MOUNTED(small);
    scratch_dir shm("/dev/shm");
    const std::string data = marked_zeros(1024 * 1024 - 8192, 4096);
    shm.write("tool", data);
    const std::string from = shm / "tool";
    ASSERT_EQ(setxattr(from.c_str(), "security.capability", capability, sizeof capability, 0), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    const run_result result = run_program(
        stamprename_request(small.path(), {from, "tool"}, run_at("unlinkat:1", "head -c 65536 /dev/zero >> " + from)));
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.errors, "Renaming file:: No space left on device\nRenaming " + from + " to tool.\n");
    EXPECT_EQ(shm.listing(), "");
    const file_facts moved = facts_of(small / "tool");
    EXPECT_TRUE(moved.content == data) << moved.content.size() << " bytes";
    EXPECT_EQ(moved.mtime_ns, 1234567890LL * 1000000000);
    EXPECT_EQ(moved.capability, std::string(reinterpret_cast<const char*>(capability), sizeof capability));
}

// A writer that writes three blocks of a sparse file in place, again and
// again, in one order (the first, the middle, the last), each time all with
// '0' or all with '1': a copy that caught it halfway and a comparison that
// caught it the same way agree, but such a copy (0, 1, 0 or 1, 0, 1) is
// none of the file's states. Whenever the move comes, it refuses, or moves
// one of them.
TEST(StamprenameCopy, NeverMovesAFileCaughtHalfwayThroughAWrite)
{
    two_file_systems places;
    SKIP_UNLESS_APART(places);
    constexpr off_t size = 64 * 1024 * 1024;
    const off_t blocks[] = {0, size / 2, size - 4096};
    const std::string from = places.source / "state";
    std::mt19937 random(9);
    int moved = 0;
    for (int round = 0; round < 200; ++round) {
        {
            const int fd = open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, size), 0);
            for (const off_t at : blocks)
                ASSERT_EQ(pwrite(fd, std::string(4096, '0').data(), 4096, at), 4096);
            close(fd);
        }
        void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto* state = new (shared) std::atomic<int>(0); // 1 once writing, 2 to stop
        const pid_t writer = fork();
        if (writer == 0) {
            const int fd = open(from.c_str(), O_WRONLY | O_CLOEXEC);
            const std::string ones(4096, '1'), zeros(4096, '0');
            for (unsigned turn = 1; fd >= 0 && state->load() != 2; ++turn) {
                for (const off_t at : blocks)
                    if (pwrite(fd, (turn % 2 != 0 ? ones : zeros).data(), 4096, at) != 4096)
                        _exit(1);
                int idle = 0;
                state->compare_exchange_strong(idle, 1);
            }
            _exit(0);
        }
        ASSERT_GT(writer, 0);
        while (state->load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        const run_result result = run_program(stamprename_request(places.target.path(), {from, "moved"}));
        state->store(2);
        waitpid(writer, nullptr, 0);
        munmap(shared, sizeof(std::atomic<int>));
        const std::string where = "round " + std::to_string(round);
        if (result.status != 0) {
            EXPECT_EQ(result.errors.substr(0, 40), "Renaming file:: Device or resource busy\n") << where;
            EXPECT_TRUE(places.source.exists("state") != places.target.exists("moved")) << where;
        }
        if (!places.target.exists("moved"))
            continue;
        ++moved;
        const int fd = open((places.target / "moved").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string pattern;
        char block[4096];
        for (const off_t at : blocks) {
            const bool whole = pread(fd, block, sizeof block, at) == 4096 &&
                               std::count(block, block + sizeof block, block[0]) == 4096;
            pattern += whole ? block[0] : '?';
        }
        close(fd);
        EXPECT_TRUE(pattern != "010" && pattern != "101" && pattern.find('?') == std::string::npos)
            << where << ": moved " << pattern;
        std::filesystem::remove(places.target / "moved");
    }
    std::printf("%d of 200 moves of a file written in place went through\n", moved);
}

// A writer that rewrites the source again and again, truncating it and
// writing its blocks one after another, each carrying its version: whenever
// the move comes, it refuses (EBUSY, the source left, nothing at the new
// name), or moves a file that is one version, whole or as far as it was
// written, and reports EBUSY where that version was begun in the moment
// before the removal; never a file made of two.
TEST(StamprenameCopy, NeverMovesAFileOfTwoVersions)
{
    for (const std::size_t blocks : {std::size_t{16}, std::size_t{256}}) { // 64 KiB and 1 MiB
        two_file_systems places;
        SKIP_UNLESS_APART(places);
        const std::string from = places.source / "state.json";
        int busy = 0, late = 0, whole = 0, partial = 0;
        std::mt19937 random(static_cast<unsigned>(blocks));
        for (int round = 0; round < 300; ++round) {
            places.source.write("state.json", versioned(0, blocks));
            void* shared = mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(shared, MAP_FAILED);
            auto* stop = new (shared) std::atomic<bool>(false);
            const pid_t writer = fork();
            if (writer == 0) {
                for (int version = 1; !stop->load(); ++version) {
                    const int fd = open(from.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                    if (fd < 0)
                        _exit(0); // moved
                    const std::string data = versioned(version, blocks);
                    for (std::size_t at = 0; at < data.size(); at += 65536)
                        if (write(fd, data.data() + at, std::min<std::size_t>(65536, data.size() - at)) < 0)
                            _exit(1);
                    close(fd);
                }
                _exit(0);
            }
            ASSERT_GT(writer, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            const run_result result = run_program(stamprename_request(places.target.path(), {from, "moved"}));
            stop->store(true);
            int writer_status = 0;
            waitpid(writer, &writer_status, 0);
            munmap(shared, sizeof(std::atomic<bool>));
            const std::string where = std::to_string(blocks * 4) + " KiB, round " + std::to_string(round);
            if (result.status != 0) {
                EXPECT_EQ(result.errors.substr(0, 40), "Renaming file:: Device or resource busy\n") << where;
                // Refused, or reported once the old name was gone.
                const bool moved = places.target.exists("moved");
                EXPECT_NE(places.source.exists("state.json"), moved) << where;
                ++(moved ? late : busy);
                if (!moved)
                    continue;
            }
            const std::string moved = places.target.read("moved");
            ASSERT_EQ(moved.size() % 4096, 0u) << where << ": a block arrived in part";
            // Empty, as just after a truncate, is as far as one was written.
            const int version = moved.empty() ? 0 : std::atoi(moved.c_str() + 12);
            const std::string expected = versioned(version, blocks).substr(0, moved.size());
            std::size_t first_other = 0;
            while (first_other < moved.size() && moved.compare(first_other, 4096, expected, first_other, 4096) == 0)
                first_other += 4096;
            EXPECT_EQ(first_other, moved.size())
                << where << ": " << moved.size() / 4096 << " blocks of version " << version << ", block "
                << first_other / 4096 << " is " << moved.substr(first_other, 40);
            if (result.status == 0)
                ++(moved.size() == blocks * 4096 ? whole : partial);
            std::filesystem::remove(places.target / "moved");
        }
        std::printf("%zu KiB, 300 moves: %d refused a rewritten source, %d reported a rewrite once the old name was gone, "
                    "%d moved it whole, %d as far as it was written\n",
                    blocks * 4, busy, late, whole, partial);
    }
}

} // namespace
