#include "platform/detail/move_linux.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace move_detail {
namespace {

// Copies what a writer has appended to the source since *copied, and if it
// has, sets the attributes again (the writes changed them) and syncs.
int copy_appended(int source, int target, const struct stat& before, off_t* copied)
{
    const off_t from = *copied;
    if (const int error = copy_to_end(source, target, copied))
        return error;
    if (*copied == from)
        return 0;
    if (const int error = copy_current_attributes(source, target, before))
        return error;
    return fsync(target) == 0 ? 0 : errno;
}

// Closes a second descriptor of the copy: the close is where a network or
// FUSE file system reports a failed write back, while the first stays open
// for what a writer appends.
int close_second(int fd)
{
    const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0)
        return errno;
    return close(second) == 0 ? 0 : errno;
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

// Opens the destination's directory and checks the new name before anything
// is copied: a name that exists, or that the directory cannot hold (too
// long, or with bytes its file system refuses), fails at once.
int open_destination(const char* to, open_file* dir, const char** base)
{
    if (const int error = open_parent(to, dir, base)) {
        if (error != ENOTDIR)
            return error;
        // A name ending in a slash names a directory: one that exists is
        // taken, as within a file system, and a file cannot become one.
        struct stat existing;
        return stat(to, &existing) == 0 ? EEXIST : ENOTDIR;
    }
    const long name_max = fpathconf(dir->fd, _PC_NAME_MAX);
    if (name_max > 0 && std::strlen(*base) > static_cast<std::size_t>(name_max))
        return ENAMETOOLONG;
    // Only saves a useless copy; naming the copy is what makes sure nothing
    // is replaced.
    struct stat existing;
    if (fstatat(dir->fd, *base, &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return errno == ENOENT ? 0 : errno;
}

} // namespace

int copy_across(const char* from, const char* to)
{
    // A directory, named with a trailing slash or not, or a link.
    struct stat before;
    if (fstatat(AT_FDCWD, from, &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISREG(before.st_mode))
        return EXDEV;
    const char* from_base = nullptr;
    open_file from_dir;
    if (const int error = open_parent(from, &from_dir, &from_base))
        return error;

    const char* base = nullptr;
    open_file dir;
    if (const int error = open_destination(to, &dir, &base))
        return error;

    open_file source(openat(from_dir.fd, from_base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0)
        return errno;
    struct stat status;
    if (fstat(source.fd, &status) != 0)
        return errno;
    if (!same_file(status, before) || !S_ISREG(status.st_mode))
        return EXDEV;

    // A file-size limit makes the write fail with EFBIG, to be reported,
    // instead of ending the process by SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    copy_file copy;
    if (const int error = create_copy(dir.fd, status.st_mode & 0777, &copy))
        return error;
    off_t copied = 0;
    int error = copy_data(source.fd, copy.file.fd, &copied);
    if (error == 0)
        error = check_not_cut(source.fd, copied);
    if (error == 0)
        error = copy_current_attributes(source.fd, copy.file.fd, status);
    if (error == 0 && fsync(copy.file.fd) != 0)
        error = errno;
    // Once named, the copy is at its new name while the source is still at
    // its old: a signal that would end the run waits until the move is done
    // or undone, so as to leave one of the two.
    const fatal_signals_held held;
    if (error == 0)
        error = name_copy(copy, base);
    if (error != 0) {
        discard_copy(copy);
        return error;
    }
    fsync(dir.fd);

    error = copy_appended(source.fd, copy.file.fd, status, &copied);
    if (error == 0)
        error = check_not_cut(source.fd, copied);
    if (error == 0)
        error = close_second(copy.file.fd);
    // The name may have been given to another file meanwhile (an editor's
    // save, a log rotation): that one stays. What remains open is the time
    // between these two calls.
    struct stat now;
    if (error == 0 && fstatat(from_dir.fd, from_base, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, status) &&
        unlinkat(from_dir.fd, from_base, 0) != 0)
        error = errno;
    if (error != 0) {
        unname_copy(copy, base);
        return error;
    }

    // What was appended up to the removal (or the replacement) of the old
    // name is in the open file alone now.
    error = copy_appended(source.fd, copy.file.fd, status, &copied);
    const int fd = copy.file.fd;
    copy.file.fd = -1;
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace move_detail
