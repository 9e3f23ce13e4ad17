// The fault-injecting FUSE file system (testing/fault_fs.c) through plain
// system calls: each fault arrives with the error number it promises, only
// when asked for, and everything else passes through unchanged.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/fuse_mount.h"
#include "testing/run_program.h"

namespace {

// The byte offsets in the option strings and probes below are tied to this size: 8192 is the start
// of the third page and 12288 the start of the fourth, so a change here means changing them too.
constexpr size_t page = 4096;
constexpr const char* cannot_mount = "cannot mount fault_fs (needs root, /dev/fuse and libfuse3 at build time)";

// Five pages and a bit, no two pages alike.
std::string file_content()
{
    // That is 20580 bytes, so the probe that reads 100 bytes at 16384 still lands on real data,
    // and the last page is only partly filled.
    std::string content(5 * page + 100, '\0');
    // The i / page term tells pages apart: the pages start with a, v, q, l, g and b, so a page
    // delivered at the wrong place fails a comparison. The letters leave no zero byte in the
    // content.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + (i * 7 + i / page) % 26);
    return content;
}

void write_file(const std::string& path, const std::string& content)
{
    // Tests use this both underneath the mount and through it. O_TRUNC replaces old content, and
    // the check of close matters because a file system may report a failed write only there.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size())) << path;
    ASSERT_EQ(close(fd), 0) << path;
}

std::string read_file(const std::string& path)
{
    // A failure comes back as text in the result, after whatever was read so far, so a caller that
    // compares with the expected content sees a mismatch and needs no error path of its own.
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(cannot open: " + std::string(std::strerror(errno)) + ")";
    char buffer[10000];
    ssize_t got;
    // The loop goes by what read returns and not by the file's size, which keeps it usable on a
    // mount where stat reports 0 bytes. The 20580 bytes arrive in at least three reads, since the
    // buffer holds 10000.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(got));
    if (got < 0)
        content += "(read error: " + std::string(std::strerror(errno)) + ")";
    close(fd);
    return content;
}

// The error number of a call's result (0 when it worked).
int error_of(long result)
{
    // errno means something only after a failure, since a call that works may leave an old value
    // in it. The long parameter takes int, ssize_t and descriptor results alike.
    return result < 0 ? errno : 0;
}

// What each probe does on a mount that holds "data" (file_content()); it
// returns the error number of its last call. A call before the last that
// fails ends the probe with its error.
int read_at(const fuse_mount& fuse, off_t offset)
{
    const int fd = open((fuse / "data").c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    char buffer[100];
    // The range read is offset to offset + 99. The error is taken before close, which could
    // overwrite errno, and a short read counts as success.
    const int error = error_of(pread(fd, buffer, sizeof buffer, offset));
    close(fd);
    return error;
}

int map_shared(const fuse_mount& fuse)
{
    const int fd = open((fuse / "data").c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    // Only the mmap call itself is probed: the mapped page is never touched, so an error here is a
    // refusal to map and not a failed read.
    void* map = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
    const int error = map == MAP_FAILED ? errno : 0;
    if (map != MAP_FAILED)
        munmap(map, page);
    close(fd);
    return error;
}

// Opens "data" for writing, runs the call on it, then closes it.
template <typename Call>
int on_open_file(const fuse_mount& fuse, Call call)
{
    const int fd = open((fuse / "data").c_str(), O_RDWR);
    if (fd < 0)
        return errno;
    // The call may be a plain function such as fsync or a lambda, as long as it takes the
    // descriptor. The result of the close below is dropped, so the error returned belongs to the
    // call.
    const int error = error_of(call(fd));
    close(fd);
    return error;
}

int write_and_close(const fuse_mount& fuse)
{
    // O_EXCL makes a leftover "new" an error instead of silently reusing it.
    const int fd = open((fuse / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return errno;
    if (write(fd, "new", 3) != 3) {
        const int error = errno;
        close(fd);
        return error;
    }
    // The result of close is the point of this probe: FUSE sends a flush request on close, and its
    // error becomes that of close, although the write before it worked.
    return error_of(close(fd));
}

int create_file(const fuse_mount& fuse, const std::string& name)
{
    // With O_EXCL a result of 0 proves that a new file was made. A name that is already there
    // would give EEXIST, which is why the 17-byte case uses new_long_name and not long_name.
    const int fd = open((fuse / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const int error = error_of(fd);
    if (fd >= 0)
        close(fd);
    return error;
}

// Over name_max=16: one that is there underneath, one that is not.
const std::string long_name(17, 'n');
// No test creates this name underneath, so creating, linking or renaming to it works in the run
// without options.
const std::string new_long_name(17, 'm');
// Exactly at the limit: name_max=16 still accepts 16 bytes.
const std::string just_fits(16, 'f');

// One row is one probe run twice, with its options and without them. The probe is a plain function
// pointer, so a lambda in the table can't capture anything.
struct fault_case {
    const char* options;
    // Used only in the failure message.
    const char* call;
    int (*probe)(const fuse_mount&);
    int error; // with the options; with none (unless the row has none), 0
};

// Rows that expect 0 mark where a fault must stop. With read_error_page=8192 the bad bytes are
// 8192 to 12287: a read at 8092 ends at 8191 and passes, one at 12288 starts just after and
// passes, but a direct one at 12200 covers 12200 to 12299 and fails.
const fault_case fault_cases[] = {
    {"read_error_from=8192", "pread below 8192", [](const fuse_mount& f) { return read_at(f, 8000); }, 0},
    {"read_error_from=8192", "pread at 8192", [](const fuse_mount& f) { return read_at(f, 8192); }, EIO},
    {"read_error_from=8192", "pread far beyond 8192", [](const fuse_mount& f) { return read_at(f, 16384); }, EIO},
    {"read_error_from=8192,direct_io", "direct pread across 8192", [](const fuse_mount& f) { return read_at(f, 8150); },
        EIO},
    {"read_error_page=8192", "pread before the bad page", [](const fuse_mount& f) { return read_at(f, 8092); }, 0},
    {"read_error_page=8192", "pread in the bad page", [](const fuse_mount& f) { return read_at(f, 9000); }, EIO},
    {"read_error_page=8192", "pread after the bad page", [](const fuse_mount& f) { return read_at(f, 12288); }, 0},
    {"read_error_page=8192,direct_io", "direct pread across the bad page's end",
        [](const fuse_mount& f) { return read_at(f, 12200); }, EIO},
    {"direct_io", "shared mmap", map_shared, ENODEV},
    {"size_lies", "shared mmap", map_shared, ENODEV},
    {"flush_error", "close after a write", write_and_close, EIO},
    {"fsync_error", "fsync", [](const fuse_mount& f) { return on_open_file(f, fsync); }, EIO},
    {"fsync_error", "fdatasync", [](const fuse_mount& f) { return on_open_file(f, fdatasync); }, EIO},
    {"write_error", "write",
        [](const fuse_mount& f) { return on_open_file(f, [](int fd) { return write(fd, "x", 1); }); }, EIO},
    {"setattr_enosys", "chmod", [](const fuse_mount& f) { return error_of(chmod((f / "data").c_str(), 0600)); },
        ENOSYS},
    {"setattr_enosys", "fchmod",
        [](const fuse_mount& f) { return on_open_file(f, [](int fd) { return fchmod(fd, 0600); }); }, ENOSYS},
    {"setattr_enosys", "chown", [](const fuse_mount& f) { return error_of(chown((f / "data").c_str(), 0, 0)); },
        ENOSYS},
    {"setattr_enosys", "utimensat",
        [](const fuse_mount& f) { return error_of(utimensat(AT_FDCWD, (f / "data").c_str(), nullptr, 0)); }, ENOSYS},
    {"setattr_enosys", "futimens",
        [](const fuse_mount& f) { return on_open_file(f, [](int fd) { return futimens(fd, nullptr); }); }, ENOSYS},
    {"setattr_enosys", "ftruncate",
        [](const fuse_mount& f) { return on_open_file(f, [](int fd) { return ftruncate(fd, 10); }); }, 0},
    {"truncate_same_size_eperm", "ftruncate to the same size",
        [](const fuse_mount& f) {
            // The size is 20580, what the test wrote to "data", so this call asks for no change at
            // all.
            return on_open_file(f, [](int fd) { return ftruncate(fd, static_cast<off_t>(file_content().size())); });
        },
        EPERM},
    {"truncate_same_size_eperm", "truncate to the same size",
        [](const fuse_mount& f) {
            return error_of(truncate((f / "data").c_str(), static_cast<off_t>(file_content().size())));
        },
        EPERM},
    {"truncate_same_size_eperm", "ftruncate to another size",
        [](const fuse_mount& f) { return on_open_file(f, [](int fd) { return ftruncate(fd, 10); }); }, 0},
    {"truncate_same_size_eperm", "open with O_TRUNC",
        [](const fuse_mount& f) {
            // O_TRUNC takes the file from 20580 bytes to 0, which is a real change of size and so
            // is not refused. An error from close would count as well.
            const int fd = open((f / "data").c_str(), O_WRONLY | O_TRUNC);
            return fd < 0 ? errno : error_of(close(fd));
        },
        0},
    {"no_noreplace", "renameat2 with RENAME_NOREPLACE",
        [](const fuse_mount& f) {
            // "moved" does not exist, so EEXIST can't be the answer and EINVAL means that the flag
            // itself was refused. The plain rename in the next row has to work under the same
            // option.
            return error_of(
                renameat2(AT_FDCWD, (f / "data").c_str(), AT_FDCWD, (f / "moved").c_str(), RENAME_NOREPLACE));
        },
        EINVAL},
    {"no_noreplace", "rename",
        [](const fuse_mount& f) { return error_of(rename((f / "data").c_str(), (f / "moved").c_str())); }, 0},
    {"no_link", "link",
        [](const fuse_mount& f) { return error_of(link((f / "data").c_str(), (f / "linked").c_str())); }, EPERM},
    {"name_max=16", "create a name of 16 bytes", [](const fuse_mount& f) { return create_file(f, just_fits); }, 0},
    {"name_max=16", "create a name of 17 bytes", [](const fuse_mount& f) { return create_file(f, new_long_name); },
        ENAMETOOLONG},
    {"name_max=16", "stat a name of 17 bytes",
        [](const fuse_mount& f) {
            struct stat status;
            // The file exists underneath, so the name would be found without the option; with it
            // the length is refused first and the answer is not ENOENT.
            return error_of(stat((f / long_name).c_str(), &status));
        },
        ENAMETOOLONG},
    {"name_max=16", "mkdir a name of 17 bytes",
        [](const fuse_mount& f) { return error_of(mkdir((f / new_long_name).c_str(), 0755)); }, ENAMETOOLONG},
    {"name_max=16", "rename to a name of 17 bytes",
        [](const fuse_mount& f) { return error_of(rename((f / "data").c_str(), (f / new_long_name).c_str())); },
        ENAMETOOLONG},
    {"name_max=16", "link to a name of 17 bytes",
        [](const fuse_mount& f) { return error_of(link((f / "data").c_str(), (f / new_long_name).c_str())); },
        ENAMETOOLONG},
    {"name_max=16", "symlink to a name of 17 bytes",
        [](const fuse_mount& f) { return error_of(symlink("data", (f / new_long_name).c_str())); }, ENAMETOOLONG},
    {"", "open with O_TMPFILE",
        [](const fuse_mount& f) {
            // O_TMPFILE takes a directory, here the root of the mount, and needs write access in
            // its flags. This row has no options, so its error is expected in both runs.
            const int fd = open(f.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
            return fd < 0 ? errno : error_of(close(fd));
        },
        EOPNOTSUPP},
};

// Whether touching the byte at `offset` of the mapping kills a process with
// SIGBUS. A child touches it, so that the test's own handlers (the
// sanitizers') stay out of it.
bool touch_gets_sigbus(const char* map, size_t offset)
{
    // The child inherits the mapping, so it can touch the same address while the parent survives
    // the signal.
    const pid_t child = fork();
    if (child == 0) {
        // The default action ends the process, which is what the parent looks for. An inherited
        // handler could turn the signal into an ordinary exit.
        signal(SIGBUS, SIG_DFL);
        // volatile keeps the compiler from dropping a read whose value hardly matters.
        const volatile char* byte = map + offset;
        // Reached only if the read worked. _exit leaves without running the exit handlers and
        // buffered output copied from the test process; either exit code means no signal.
        _exit(*byte == 0 ? 1 : 0);
    }
    int status = 0;
    // A failed fork or wait gives false, which fails the caller's EXPECT_TRUE instead of passing
    // for a SIGBUS.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

} // namespace

TEST(FaultFs, EachFaultArrivesWithItsErrorNumberOnlyWhenAskedFor)
{
    for (const fault_case& c : fault_cases) {
        // The second round, with no options, shows that the error comes from the option and not
        // from the probe or the machine.
        for (const std::string& options : {std::string(c.options), std::string()}) {
            // Each round has its own mount, since probes change what they work on: some rename
            // "data" away, others cut it to 10 bytes.
            fuse_mount fuse = fuse_mount::fault_fs(options);
            if (!fuse.mounted())
                GTEST_SKIP() << cannot_mount;
            // The files are written underneath, past the faults. Through the mount, write_error
            // would spoil the setup of "data" and name_max=16 would refuse long_name.
            write_file(fuse.underneath() + "/data", file_content());
            write_file(fuse.underneath() + "/" + long_name, "long");
            // For the row of flush_error this gives EIO in the first round and 0 in the second.
            // For the O_TMPFILE row, whose own options are empty, it gives EOPNOTSUPP both times.
            const int expected = options.empty() && *c.options != '\0' ? 0 : c.error;
            const int error = c.probe(fuse);
            EXPECT_EQ(error, expected) << "-o " << options << ", " << c.call << ": got " << std::strerror(error)
                                       << ", expected " << std::strerror(expected);
        }
    }
}

// Files, links and directories pass through both ways byte for byte.
TEST(FaultFs, PassesThroughUnchanged)
{
    fuse_mount fuse = fuse_mount::fault_fs("");
    if (!fuse.mounted())
        GTEST_SKIP() << cannot_mount;
    const std::string content = file_content();
    write_file(fuse.underneath() + "/below", content);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing some 20 KB of content twice.
    EXPECT_TRUE(read_file(fuse / "below") == content) << "reading through the mount";
    write_file(fuse / "above", content + "more");
    EXPECT_TRUE(read_file(fuse.underneath() + "/above") == content + "more") << "writing through the mount";

    // 0750 has none of the bits that a umask of 022 clears, so the mode can be compared whole
    // further down. Each of these steps needs the names made by the one before, hence the ASSERTs.
    ASSERT_EQ(mkdir((fuse / "dir").c_str(), 0750), 0) << std::strerror(errno);
    ASSERT_EQ(rename((fuse / "above").c_str(), (fuse / "dir/moved").c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(link((fuse / "dir/moved").c_str(), (fuse / "linked").c_str()), 0) << std::strerror(errno);
    // The target is relative to the directory of the link, the root of the mount, so following it
    // stays inside the mount.
    ASSERT_EQ(symlink("dir/moved", (fuse / "symlink").c_str()), 0) << std::strerror(errno);
    EXPECT_TRUE(read_file(fuse / "symlink") == content + "more");
    char target[100] = {};
    // readlink adds no terminating zero. The zeroed array and the one byte held back supply it,
    // and 9 is the length of dir/moved.
    EXPECT_EQ(readlink((fuse / "symlink").c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "dir/moved");
    struct stat above, below;
    ASSERT_EQ(stat((fuse / "linked").c_str(), &above), 0);
    ASSERT_EQ(stat((fuse.underneath() + "/dir/moved").c_str(), &below), 0);
    // The two names are dir/moved and linked; the symbolic link does not count. The equal inode
    // numbers below show that the mount hands on the number of the underlying file.
    EXPECT_EQ(above.st_nlink, 2u);
    EXPECT_EQ(above.st_ino, below.st_ino);
    EXPECT_EQ(above.st_size, below.st_size);
    ASSERT_EQ(stat((fuse.underneath() + "/dir").c_str(), &below), 0);
    EXPECT_EQ(below.st_mode & 07777, 0750u);
    ASSERT_EQ(unlink((fuse / "linked").c_str()), 0);
    // Looking underneath shows that the name is really gone, not just hidden by the mount.
    EXPECT_EQ(access((fuse.underneath() + "/linked").c_str(), F_OK), -1);
}

// stat says 0 bytes while read(2) gives them all.
TEST(FaultFs, SizeLiesReadsTheWholeContent)
{
    fuse_mount fuse = fuse_mount::fault_fs("size_lies");
    if (!fuse.mounted())
        GTEST_SKIP() << cannot_mount;
    const std::string content = file_content();
    write_file(fuse.underneath() + "/data", content);
    struct stat status;
    ASSERT_EQ(stat((fuse / "data").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    const int fd = open((fuse / "data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The size is asked for by path and again through an open descriptor, and both must give 0.
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(status.st_size, 0);
    close(fd);
    EXPECT_TRUE(read_file(fuse / "data") == content);
}

// The limit must be announced as well as enforced: the same option makes the 17-byte names in
// fault_cases fail.
TEST(FaultFs, NameMaxIsWhatStatfsSays)
{
    fuse_mount fuse = fuse_mount::fault_fs("name_max=16");
    if (!fuse.mounted())
        GTEST_SKIP() << cannot_mount;
    struct statvfs status;
    ASSERT_EQ(statvfs(fuse.path().c_str(), &status), 0);
    EXPECT_EQ(status.f_namemax, 16u);
}

// One bad page through the page cache: a mapping reads the pages around it
// and gets SIGBUS on it; read(2) returns the pages before it, then EIO.
TEST(FaultFs, BadPageIsSigbusInAMappingAndEioToRead)
{
    fuse_mount fuse = fuse_mount::fault_fs("read_error_page=8192");
    if (!fuse.mounted())
        GTEST_SKIP() << cannot_mount;
    const std::string content = file_content();
    write_file(fuse.underneath() + "/data", content);
    const int fd = open((fuse / "data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Without direct_io a shared mapping is allowed. The 20580 bytes take six pages, of which the
    // third is bad.
    void* map = mmap(nullptr, content.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
    const char* bytes = static_cast<const char*>(map);
    // These bytes are read in the test process itself, so a SIGBUS here would end the whole test.
    // Only the bad page is left to a child.
    EXPECT_TRUE(std::string(bytes, 2 * page) == content.substr(0, 2 * page)) << "the pages before the bad one";
    EXPECT_TRUE(touch_gets_sigbus(bytes, 2 * page));
    // The last byte of the bad page, 12287, as the line above takes the first, 8192: the fault
    // covers the page from end to end.
    EXPECT_TRUE(touch_gets_sigbus(bytes, 3 * page - 1));
    EXPECT_TRUE(std::string(bytes + 3 * page, page) == content.substr(3 * page, page)) << "the page after";
    munmap(map, content.size());

    std::string got(content.size(), '\0');
    // Asked for 20580 bytes, the call returns the 8192 before the bad page. A read that already
    // has data reports a short count, not the error.
    EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(2 * page));
    EXPECT_TRUE(got.substr(0, 2 * page) == content.substr(0, 2 * page));
    // Cleared so that an EIO left from an earlier call can't satisfy the check below.
    errno = 0;
    // Starting on the bad page there is nothing to return first, so the error itself comes out.
    EXPECT_EQ(pread(fd, got.data(), got.size(), 2 * page), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);
}

// allow_other and default_permissions: another user reaches the mount and
// meets the modes of the files underneath.
TEST(FaultFs, OtherUsersMeetTheFilesModes)
{
    fuse_mount fuse = fuse_mount::fault_fs("");
    if (!fuse.mounted())
        GTEST_SKIP() << cannot_mount;
    // The root of the mount shows the mode of this directory, and another user needs its search
    // permission before any file inside can be reached.
    ASSERT_EQ(chmod(fuse.underneath().c_str(), 0755), 0);
    write_file(fuse.underneath() + "/open", "for all\n");
    write_file(fuse.underneath() + "/private", "root's\n");
    // write_file asks for 0644, so the mode has to be narrowed afterwards to shut others out.
    ASSERT_EQ(chmod((fuse.underneath() + "/private").c_str(), 0600), 0);
    const run_result open_file = run_program(as_unprivileged(program_request("/bin/cat", fuse.path(), {"open"})));
    EXPECT_EQ(open_file.status, 0) << open_file.errors;
    EXPECT_EQ(open_file.output, "for all\n");
    const run_result private_file = run_program(as_unprivileged(program_request("/bin/cat", fuse.path(), {"private"})));
    EXPECT_NE(private_file.status, 0);
    // The message is checked too, because cat would also fail if the mount could not be reached or
    // the file were missing.
    EXPECT_NE(private_file.errors.find("Permission denied"), std::string::npos) << private_file.errors;
    EXPECT_EQ(private_file.output, "");
}
