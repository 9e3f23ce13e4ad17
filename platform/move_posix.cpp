#include "platform/move.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_all_posix.h"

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

int copy_data(int source, int target)
{
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(source, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int error = write_all(target, block, static_cast<std::size_t>(got)))
            return error;
    }
}

// Gives the copy the source's owner where that is allowed, its mode and its
// times. Set-id bits are kept only together with the owner, so that a copy
// never becomes a set-id file of someone else.
int copy_attributes(int target, const struct stat& source)
{
    const bool owner_kept = fchown(target, source.st_uid, source.st_gid) == 0;
    const mode_t mode = source.st_mode & (owner_kept ? 07777 : 0777);
    if (fchmod(target, mode) != 0)
        return errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (futimens(target, times) != 0)
        return errno;
    return 0;
}

// Creates an empty temporary file in dir, with a name not in use, and puts
// its name in name.
int create_temporary(int dir, char (&name)[64], open_file* file)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, sizeof name, ".stamp-move-%ld-%u.tmp", static_cast<long>(getpid()), attempt);
        file->fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file->fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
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

// Moves a regular file to another file system by a copy that is complete and
// on disk before it appears under its new name, and before the source goes.
int copy_across(const char* from, const char* to)
{
    struct stat before;
    if (lstat(from, &before) != 0)
        return errno;
    if (!S_ISREG(before.st_mode))
        return EXDEV;

    char dir_path[4096];
    const char* base = split_path(to, dir_path);
    if (base == nullptr) {
        if (std::strlen(to) >= sizeof dir_path)
            return ENAMETOOLONG;
        // A name ending in a slash names a directory: one that exists is
        // taken, as within a file system, and a file cannot become one.
        struct stat existing;
        return stat(to, &existing) == 0 ? EEXIST : ENOTDIR;
    }
    open_file dir(open(dir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return errno;
    // Only saves a useless copy; the link into place below is what makes
    // sure nothing is replaced.
    struct stat existing;
    if (fstatat(dir.fd, base, &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;

    open_file source(open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0)
        return errno;
    struct stat status;
    if (fstat(source.fd, &status) != 0)
        return errno;
    if (status.st_dev != before.st_dev || status.st_ino != before.st_ino || !S_ISREG(status.st_mode))
        return EXDEV;

    char temporary[64];
    open_file copy;
    if (const int error = create_temporary(dir.fd, temporary, &copy))
        return error;
    int error = copy_data(source.fd, copy.fd);
    if (error == 0)
        error = copy_attributes(copy.fd, status);
    if (error == 0 && fsync(copy.fd) != 0)
        error = errno;
    const int closing = copy.fd;
    copy.fd = -1;
    if (close(closing) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = rename_no_replace(dir.fd, temporary, dir.fd, base);
    if (error != 0) {
        unlinkat(dir.fd, temporary, 0);
        return error;
    }
    fsync(dir.fd);

    if (unlink(from) != 0) {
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
