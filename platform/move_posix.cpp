#include "platform/move.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the step that opened it ends, however it ends.
struct open_file {
    int fd = -1;
    open_file() = default;
    explicit open_file(int descriptor) : fd(descriptor) {}
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Renames within one file system, failing with EEXIST instead of replacing.
// Where the file system cannot rename without replacing, a non-directory is
// hard-linked to the new name (which fails on an existing name just as
// atomically) and then unlinked from the old one. A directory first claims
// the new name with mkdir, which fails on an existing name, and is then
// renamed onto its own claim, the one thing a rename may replace: an empty
// directory. A claim that is left over is removed only while it is still an
// empty directory.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to)
{
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;

    struct stat status;
    if (fstatat(from_dir, from, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(status.st_mode)) {
        if (mkdirat(to_dir, to, 0700) != 0)
            return errno;
        if (renameat(from_dir, from, to_dir, to) == 0)
            return 0;
        const int rename_error = errno;
        unlinkat(to_dir, to, AT_REMOVEDIR);
        return rename_error;
    }
    if (linkat(from_dir, from, to_dir, to, 0) != 0)
        return errno;
    if (unlinkat(from_dir, from, 0) != 0) {
        const int unlink_error = errno;
        unlinkat(to_dir, to, 0);
        return unlink_error;
    }
    return 0;
}

// Whether a failed call means only "not here": the kernel or the file
// system does not offer it, so that another way may be taken.
bool unsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EXDEV || error == EINVAL;
}

// How a copy moves its bytes: the fastest way that works here is kept for
// the rest of the copy.
enum class copy_way { copy_file_range, sendfile, read_write };

// One call of a way of copying in the kernel, from offset towards end in
// both files. Returns the count copied, 0 at the source's end, or -1.
ssize_t copy_in_kernel(copy_way way, int source, int target, off_t offset, off_t end)
{
    const std::size_t length = static_cast<std::size_t>(end - offset);
    off_t in = offset;
    if (way == copy_way::copy_file_range) {
        off_t out = offset;
        return copy_file_range(source, &in, target, &out, length, 0);
    }
    // sendfile writes where the target's file offset stands.
    if (lseek(target, offset, SEEK_SET) < 0)
        return -1;
    return sendfile(target, source, &in, length);
}

// Copies source[offset, end) to the same place in target: in the kernel
// with copy_file_range, else with sendfile, else by reads and writes; a way
// is given up only on the errors that say it is not offered here.
int copy_range(int source, int target, off_t offset, off_t end, copy_way* way)
{
    while (offset < end && *way != copy_way::read_write) {
        const ssize_t copied = copy_in_kernel(*way, source, target, offset, end);
        if (copied > 0) {
            offset += copied;
            continue;
        }
        if (copied == 0)
            return 0; // the source ended early: it shrank
        if (errno == EINTR)
            continue;
        if (!unsupported(errno))
            return errno;
        *way = *way == copy_way::copy_file_range ? copy_way::sendfile : copy_way::read_write;
    }
    char block[256 * 1024];
    while (offset < end) {
        const std::size_t wanted =
            end - offset < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(end - offset) : sizeof block;
        const ssize_t got = pread(source, block, wanted, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t written =
                pwrite(target, block + done, static_cast<std::size_t>(got) - done, offset + static_cast<off_t>(done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += static_cast<std::size_t>(written);
        }
        offset += got;
    }
    return 0;
}

// Copies the data of a source of `size` bytes, leaving its holes as holes:
// only the extents SEEK_DATA finds are copied, and the size is set last.
int copy_data(int source, int target, off_t size)
{
    copy_way way = copy_way::copy_file_range;
    for (off_t offset = 0; offset < size;) {
        off_t data = lseek(source, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole up to the end
            if (!unsupported(errno))
                return errno;
            data = offset; // no hole is known: all is data
        }
        off_t hole = lseek(source, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (const int error = copy_range(source, target, data, hole, &way))
            return error;
        offset = hole;
    }
    return ftruncate(target, size) == 0 ? 0 : errno;
}

// Whether a refusal only says that the target file system does not keep
// this (an owner, a mode, times, an attribute), which leaves the move
// standing.
bool not_kept_here(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

// Gives the copy the source's owner where that is allowed, its mode and its
// times. Set-id bits are kept only together with the owner, so that a copy
// never becomes a set-id file of someone else. The copy was created with no
// wider permissions than the source's, so a target that keeps no modes
// leaves it no wider.
int copy_attributes(int target, const struct stat& source)
{
    const bool owner_kept = fchown(target, source.st_uid, source.st_gid) == 0;
    const mode_t mode = source.st_mode & (owner_kept ? 07777 : 0777);
    if (fchmod(target, mode) != 0 && !not_kept_here(errno))
        return errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (futimens(target, times) != 0 && !not_kept_here(errno))
        return errno;
    return 0;
}

// Copies the extended attributes (ACLs and file capabilities among them)
// that the target takes; one it refuses is left behind.
void copy_extended_attributes(int source, int target)
{
    char names[64 * 1024];
    const ssize_t length = flistxattr(source, names, sizeof names);
    if (length <= 0)
        return;
    char value[64 * 1024];
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        const ssize_t size = fgetxattr(source, name, value, sizeof value);
        if (size >= 0)
            fsetxattr(target, name, value, static_cast<std::size_t>(size), 0);
    }
}

// A named temporary file, where the file system has no unnamed ones, is
// removed if INT, TERM or HUP ends the run while it exists. What the
// handler reads is set before it is installed.
int named_temporary_dir = -1;
char named_temporary[64];
volatile sig_atomic_t named_temporary_exists = 0;

extern "C" void remove_named_temporary(int signal_number)
{
    if (named_temporary_exists)
        unlinkat(named_temporary_dir, named_temporary, 0);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The copy being built: an unnamed file in the destination's directory,
// given its name only when complete; or, where the file system has none, a
// named one, removed on failure and on the signals above.
struct copy_file {
    open_file file;
    bool named = false;
    int dir = -1;
};

int create_named_copy(int dir, mode_t mode, copy_file* copy)
{
    named_temporary_dir = dir;
    struct sigaction action = {};
    action.sa_handler = remove_named_temporary;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    // Held back while the file is made and marked, so that none can come
    // between the two.
    sigset_t held;
    sigprocmask(SIG_BLOCK, &action.sa_mask, &held);
    int error = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::snprintf(named_temporary, sizeof named_temporary, ".stamp-move-%ld-%u.tmp", static_cast<long>(getpid()),
                      attempt);
        copy->file.fd = openat(dir, named_temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        error = copy->file.fd >= 0 ? 0 : errno;
    }
    if (error == 0) {
        named_temporary_exists = 1;
        copy->named = true;
    }
    sigprocmask(SIG_SETMASK, &held, nullptr);
    return error;
}

int create_copy(int dir, mode_t mode, copy_file* copy)
{
    copy->dir = dir;
    copy->file.fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (copy->file.fd >= 0)
        return 0;
    if (!unsupported(errno) && errno != EISDIR)
        return errno;
    return create_named_copy(dir, mode, copy);
}

// Gives the complete copy its name, failing on an existing one.
int name_copy(copy_file& copy, const char* base)
{
    if (copy.named) {
        const int error = rename_no_replace(copy.dir, named_temporary, copy.dir, base);
        if (error == 0)
            named_temporary_exists = 0;
        return error;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", copy.file.fd);
    if (linkat(AT_FDCWD, self, copy.dir, base, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Without /proc only a privileged process can link a descriptor.
    if (errno != ENOENT || linkat(copy.file.fd, "", copy.dir, base, AT_EMPTY_PATH) != 0)
        return errno;
    return 0;
}

void discard_copy(copy_file& copy)
{
    if (copy.named && named_temporary_exists) {
        unlinkat(copy.dir, named_temporary, 0);
        named_temporary_exists = 0;
    }
}

// Splits path into its directory (written to dir) and its last component.
// Returns the last component, or nullptr when the path does not fit or ends
// in a slash.
const char* split_path(const char* path, char (&dir)[4096])
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(dir, ".");
        return path;
    }
    if (slash[1] == '\0')
        return nullptr;
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof dir)
        return nullptr;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return slash + 1;
}

// Opens the directory of path and puts its last component in *base.
int open_parent(const char* path, open_file* dir, const char** base)
{
    char dir_path[4096];
    *base = split_path(path, dir_path);
    if (*base == nullptr)
        return std::strlen(path) >= sizeof dir_path ? ENAMETOOLONG : ENOTDIR;
    dir->fd = open(dir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir->fd < 0 ? errno : 0;
}

// Moves a regular file to another file system by a copy that is complete and
// on disk before it appears under its new name, and before the source goes.
// The source's name is removed only while it still holds the file copied.
int copy_across(const char* from, const char* to)
{
    const char* from_base = nullptr;
    open_file from_dir;
    if (const int error = open_parent(from, &from_dir, &from_base))
        return error;
    struct stat before;
    if (fstatat(from_dir.fd, from_base, &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISREG(before.st_mode))
        return EXDEV;

    const char* base = nullptr;
    open_file dir;
    if (const int error = open_parent(to, &dir, &base)) {
        if (error != ENOTDIR)
            return error;
        // A name ending in a slash names a directory: one that exists is
        // taken, as within a file system, and a file cannot become one.
        struct stat existing;
        return stat(to, &existing) == 0 ? EEXIST : ENOTDIR;
    }
    // Only saves a useless copy; naming the copy below is what makes sure
    // nothing is replaced.
    struct stat existing;
    if (fstatat(dir.fd, base, &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;

    open_file source(openat(from_dir.fd, from_base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0)
        return errno;
    struct stat status;
    if (fstat(source.fd, &status) != 0)
        return errno;
    if (status.st_dev != before.st_dev || status.st_ino != before.st_ino || !S_ISREG(status.st_mode))
        return EXDEV;

    copy_file copy;
    if (const int error = create_copy(dir.fd, status.st_mode & 0777, &copy))
        return error;
    int error = copy_data(source.fd, copy.file.fd, status.st_size);
    if (error == 0) {
        copy_extended_attributes(source.fd, copy.file.fd);
        error = copy_attributes(copy.file.fd, status);
    }
    if (error == 0 && fsync(copy.file.fd) != 0)
        error = errno;
    if (error == 0)
        error = name_copy(copy, base);
    if (error != 0) {
        discard_copy(copy);
        return error;
    }
    fsync(dir.fd);

    // The name may have been given to another file meanwhile (an editor's
    // save, a log rotation): that one stays. What remains open is the time
    // between these two calls.
    struct stat now;
    if (fstatat(from_dir.fd, from_base, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != status.st_dev ||
        now.st_ino != status.st_ino)
        return 0;
    if (unlinkat(from_dir.fd, from_base, 0) != 0) {
        error = errno;
        unlinkat(dir.fd, base, 0);
        return error;
    }
    return 0;
}

} // namespace

int move_no_replace(const char* from, const char* to)
{
    const int error = rename_no_replace(AT_FDCWD, from, AT_FDCWD, to);
    if (error != EXDEV)
        return error;
    return copy_across(from, to);
}
