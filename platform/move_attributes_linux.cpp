#include "platform/detail/move_linux.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace move_detail {
namespace {

// Whether a refusal only says that the target file system does not keep
// this (an owner, a mode, times, an attribute), which leaves the move
// standing.
bool not_kept_here(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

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

// The permissions an access ACL (as the attribute holds it) gives the
// owning group, or 7 where it names none.
mode_t acl_group_permissions(const char* acl, ssize_t size)
{
    constexpr unsigned header = 4, entry = 8, group_tag = 0x04;
    for (ssize_t at = header; at + static_cast<ssize_t>(entry) <= size; at += entry) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(acl + at);
        if ((bytes[0] | bytes[1] << 8) == group_tag)
            return static_cast<mode_t>((bytes[2] | bytes[3] << 8) & 7);
    }
    return 7;
}

// Where the source has an access ACL that the copy did not take, the mode's
// group bits are the ACL's mask, which may give the owning group more than
// the ACL did: they are narrowed to the group's own entry.
int narrow_to_acl(int source, int target, mode_t mode)
{
    char acl[64 * 1024];
    const ssize_t size = fgetxattr(source, access_acl, acl, sizeof acl);
    if (size <= 0 || fgetxattr(target, access_acl, nullptr, 0) >= 0)
        return 0;
    const mode_t narrowed = (mode & ~static_cast<mode_t>(070)) | (mode & (acl_group_permissions(acl, size) << 3));
    if (narrowed != mode && fchmod(target, narrowed) != 0 && !not_kept_here(errno))
        return errno;
    return 0;
}

// Gives the copy the source's owner where that is allowed, then its mode,
// its extended attributes and its times, in the order that keeps them all:
// a change of owner clears file capabilities, and setting an access ACL
// sets the mode's group bits. Set-id bits are kept only together with the
// owner, so that a copy never becomes a set-id file of someone else. A copy
// that cannot have the source's group either has the mover's: its group
// bits are then for a group whose members could use the source only as
// others, and get no more than others did. The copy was created with no
// wider permissions than the source's, so a target that keeps no modes
// leaves it no wider.
int copy_attributes(int source, int target, const struct stat& status)
{
    const bool owner_kept = fchown(target, status.st_uid, status.st_gid) == 0;
    const bool group_kept = owner_kept || fchown(target, static_cast<uid_t>(-1), status.st_gid) == 0;
    mode_t mode = status.st_mode & (owner_kept ? 07777 : 0777);
    if (!group_kept)
        mode &= ~(070 & ~((mode & 07) << 3));
    if (fchmod(target, mode) != 0 && !not_kept_here(errno))
        return errno;
    copy_extended_attributes(source, target);
    if (const int error = narrow_to_acl(source, target, mode))
        return error;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (futimens(target, times) != 0 && !not_kept_here(errno))
        return errno;
    return 0;
}

} // namespace

int copy_current_attributes(int source, int target, const struct stat& before)
{
    struct stat now;
    if (fstat(source, &now) != 0)
        now = before;
    now.st_atim = before.st_atim;
    return copy_attributes(source, target, now);
}

} // namespace move_detail
