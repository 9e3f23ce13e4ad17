#include "platform/move.h"
#include "platform/detail/move_linux.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace move_detail {
namespace {

// Whether a failed link means only that this file system makes no hard links
// (FAT, many FUSE file systems), or none of this file (too many already, or
// a file the caller may not link under protected_hardlinks).
bool links_refused(int error)
{
    return error == EPERM || error == EMLINK || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Renames a non-directory onto a name first claimed by creating an empty file
// there exclusively, which fails on an existing name. The rename replaces
// only the claim; a third party that renames its own file onto the claim
// between the two calls is the one replaced (see docs/design.md).
int rename_onto_claim(int from_dir, const char* from, int to_dir, const char* to)
{
    open_file claim(openat(to_dir, to, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (claim.fd < 0)
        return errno;
    struct stat claimed;
    const bool known = fstat(claim.fd, &claimed) == 0;
    if (renameat(from_dir, from, to_dir, to) == 0)
        return 0;
    const int error = errno;
    if (known)
        remove_if_same(to_dir, to, claimed, 0);
    return error;
}

// Renames where the file system cannot rename without replacing: see
// rename_no_replace().
int rename_by_link_or_claim(int from_dir, const char* from, int to_dir, const char* to)
{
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
        return links_refused(errno) ? rename_onto_claim(from_dir, from, to_dir, to) : errno;
    if (unlinkat(from_dir, from, 0) != 0) {
        const int unlink_error = errno;
        unlinkat(to_dir, to, 0);
        return unlink_error;
    }
    return 0;
}

} // namespace

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void remove_if_same(int dir, const char* name, const struct stat& file, int flags)
{
    struct stat now;
    if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, file))
        unlinkat(dir, name, flags);
}

int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to)
{
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    // Held back until the move is done or undone, so that a signal leaves
    // neither a claim of the new name nor the file at both names.
    const fatal_signals_held held;
    return rename_by_link_or_claim(from_dir, from, to_dir, to);
}

} // namespace move_detail

int move_no_replace(const char* from, const char* to)
{
    const int error = move_detail::rename_no_replace(AT_FDCWD, from, AT_FDCWD, to);
    if (error != EXDEV)
        return error;
    return move_detail::copy_across(from, to);
}
