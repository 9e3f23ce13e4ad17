#include "platform/detail/move_linux.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace move_detail {
namespace {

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

// Gives the copy the attributes the source has now; where that or a write
// (as `changed` says) changed the copy, syncs it and closes a second
// descriptor of it, so that a failed write back is seen.
int finish_copy(int source, int target, const struct stat& before, bool changed)
{
    if (const int error = match_attributes(source, target, before, &changed))
        return error;
    if (!changed)
        return 0;
    if (fsync(target) != 0)
        return errno;
    return close_second(target);
}

// Copies what a writer has appended to the source since *copied, then
// finishes the copy.
int catch_up(int source, int target, const struct stat& before, off_t* copied, bool changed)
{
    const off_t from = *copied;
    if (const int error = copy_to_end(source, target, copied))
        return error;
    return finish_copy(source, target, before, changed || *copied != from);
}

// Checks the source against the copy, which was made of it as it was at
// *seen (its size and its times of modification and change, which every
// write, truncation or change of attributes moves on): where those are as
// they were, there is nothing to do. Otherwise what was appended is copied,
// with the attributes the source has now, and then all that was copied is
// compared with what the source holds: a difference, or a source that now
// ends before it, is refused with EBUSY, as the copy would be a file that
// never was. *seen becomes the source as it was before the copy and the
// comparison.
//
// A comparison is only sure where the source did not change while it ran,
// as the next look at it tells: a writer that writes again what it wrote
// before can match a copy that caught it halfway. So the source is looked
// at again, up to `checks` comparisons in all; one still changing then is
// refused unless it has grown, as a log that a writer goes on appending to
// does, which must not hold the move.
int check_source(int source, int target, const struct stat& before, struct stat* seen, off_t* copied, int checks)
{
    for (int check = 0;; ++check) {
        struct stat now;
        // A file removed from a FUSE file system may have no attributes left.
        if (fstat(source, &now) != 0 || same_change(now, *seen))
            return 0;
        if (check == checks)
            return now.st_size > seen->st_size ? 0 : EBUSY;
        if (const int error = catch_up(source, target, before, copied, false))
            return error;
        if (const int error = compare_copy(source, target, *copied))
            return error;
        *seen = now;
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

// Opens the source without moving its access time where the mover may
// (its owner, or one with CAP_FOWNER): a move that fails leaves it as it was.
int open_source(int dir, const char* name)
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = openat(dir, name, flags | O_NOATIME);
    return fd >= 0 || errno != EPERM ? fd : openat(dir, name, flags);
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

    open_file source(open_source(from_dir.fd, from_base));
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
    int target = copy.file.fd;
    // What the copy is made of: the source as it was before the first byte
    // was copied.
    struct stat seen = status;
    off_t copied = 0;
    int error = copy_data(source.fd, target, &copied);
    if (error == 0)
        error = finish_copy(source.fd, target, status, true);
    // A source cut short during the copy is refused before the copy is named;
    // what else changed is found by the last check.
    if (error == 0)
        error = check_not_cut(source.fd, copied);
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
    error = reopen_named(copy, base);
    target = copy.file.fd;

    // The last checks, as late as they can be: the source against the copy,
    // the new name still the copy (in a directory others may write, the
    // copy's name can be taken away and another file put there), and the
    // old name still the source.
    if (error == 0)
        error = check_source(source.fd, target, status, &seen, &copied, 2);
    if (error == 0)
        error = check_named(copy, base);
    // The old name may have been given to another file meanwhile (an
    // editor's save, a log rotation): that one stays.
    struct stat now;
    if (error == 0 && fstatat(from_dir.fd, from_base, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, status) &&
        unlinkat(from_dir.fd, from_base, 0) != 0)
        error = errno;
    if (error != 0) {
        unname_copy(copy, base);
        return error;
    }

    // The new name is the file's only one now, and the source is in the open
    // descriptor alone: what was appended to it since the last check is
    // copied and checked with the rest, and only then are the attributes
    // matched again. Where the source was written otherwise meanwhile
    // (EBUSY), or what was appended cannot be copied, the copy goes back to
    // what it was at that check, which the source was, and the move reports
    // the error. The removal moved the change time on; the size and
    // modification time tell.
    const off_t checked = copied;
    write_privileges kept;
    keep_write_privileges(target, &kept);
    error = copy_to_end(source.fd, target, &copied);
    if (error == 0 && fstat(source.fd, &now) == 0 &&
        (now.st_size != seen.st_size || !same_time(now.st_mtim, seen.st_mtim)))
        error = compare_copy(source.fd, target, copied);
    if (error == 0)
        error = finish_copy(source.fd, target, status, copied != checked);
    // A write that failed may have put some of its bytes in.
    else if (set_copy_size(target, checked) == 0) {
        restore_write_privileges(target, kept);
        const struct timespec times[2] = {status.st_atim, seen.st_mtim};
        futimens(target, times);
        fsync(target);
    }
    copy.file.fd = -1;
    if (close(target) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace move_detail
