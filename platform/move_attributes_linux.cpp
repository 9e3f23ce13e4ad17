#include "platform/detail/move_linux.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace move_detail {
namespace {

// Whether a refusal only says that the target file system does not keep
// this (an owner, a mode, times, an attribute), which leaves the move
// standing.
bool not_kept_here(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// Whether a failed read of the source's attributes means that a FUSE file
// system has let the removed file go.
bool gone(int error) { return error == ENOENT || error == ESTALE; }

// Attributes that a file system keeps for itself and shows as plain ones:
// copied raw they would stand beside the real ACL on a file system of the
// same kind and bring back what the ACL no longer gives. The list that
// /etc/xattr.conf gives is added to these.
constexpr const char* internal_attributes[] = {
    "trusted.SGI_ACL_DEFAULT", "trusted.SGI_ACL_FILE", "trusted.SGI_CAP_FILE", "trusted.SGI_DMI_*",
    "trusted.SGI_MAC_FILE",    "xfsroot.*",            "user.Beagle.*",        "security.evm",
    "afs.*",
};

// The patterns that /etc/xattr.conf marks "skip", as NUL-ended strings in
// its text: read once, at the first need. The file as it comes has a few
// dozen lines; of a larger one, what fits is taken.
struct skip_list {
    bool read = false;
    char text[64 * 1024];
    const char* patterns[1024];
    std::size_t count = 0;
};
skip_list configured;

// Reads up to size bytes of fd, going on after short reads. Returns the
// count read.
std::size_t read_up_to(int fd, char* text, std::size_t size)
{
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = read(fd, text + length, size - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    return length;
}

// Reads the file's "<pattern> <action>" lines; '#' begins a comment. Of a
// file larger than the buffer, the lines that fit whole are taken.
void read_skip_list(skip_list* list)
{
    list->read = true;
    const int fd = open("/etc/xattr.conf", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t length = read_up_to(fd, list->text, sizeof list->text - 1);
    char more;
    if (length == sizeof list->text - 1 && read_up_to(fd, &more, 1) == 1)
        while (length > 0 && list->text[length - 1] != '\n')
            --length;
    close(fd);
    list->text[length] = '\0';
    char* line = list->text;
    while (*line != '\0' && list->count < sizeof list->patterns / sizeof list->patterns[0]) {
        char* next = std::strchr(line, '\n');
        if (next != nullptr)
            *next++ = '\0';
        else
            next = line + std::strlen(line);
        if (char* comment = std::strchr(line, '#'))
            *comment = '\0';
        const char* blanks = " \t\r";
        char* pattern = line + std::strspn(line, blanks);
        char* end = pattern + std::strcspn(pattern, blanks);
        char* action = end + std::strspn(end, blanks);
        action[std::strcspn(action, blanks)] = '\0';
        *end = '\0';
        if (*pattern != '\0' && std::strcmp(action, "skip") == 0)
            list->patterns[list->count++] = pattern;
        line = next;
    }
}

bool matches_any(const char* name, const char* const* patterns, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (fnmatch(patterns[i], name, 0) == 0)
            return true;
    return false;
}

bool internal(const char* name)
{
    if (!configured.read)
        read_skip_list(&configured);
    return matches_any(name, internal_attributes, sizeof internal_attributes / sizeof internal_attributes[0]) ||
           matches_any(name, configured.patterns, configured.count);
}

// The attributes that say who may do what, carried by name whatever the
// listing of attributes gives.
bool carried_by_name(const char* name) { return std::strcmp(name, access_acl) == 0 || std::strcmp(name, file_capabilities) == 0; }

// The lists of names and the values compared, not on the stack; each is as
// large as the kernel lets a list or a value be.
constexpr std::size_t attribute_size = 64 * 1024;
char source_names[attribute_size];
char copy_names[attribute_size];
char source_value[attribute_size];
char copy_value[attribute_size];

// Gives the copy the source's value of the attribute, or removes it from the
// copy where the source has none. A value the target refuses is left
// behind. Returns 0 or the error number of a failed read of the source.
int match_attribute(int source, int target, const char* name, bool* changed)
{
    const ssize_t size = fgetxattr(source, name, source_value, sizeof source_value);
    if (size < 0 && errno != ENODATA && !not_kept_here(errno))
        return gone(errno) ? 0 : errno;
    const ssize_t had = fgetxattr(target, name, copy_value, sizeof copy_value);
    if (size < 0) {
        if (had >= 0 && fremovexattr(target, name) == 0)
            *changed = true;
        return 0;
    }
    if (had == size && std::memcmp(source_value, copy_value, static_cast<std::size_t>(size)) == 0)
        return 0;
    if (fsetxattr(target, name, source_value, static_cast<std::size_t>(size), 0) == 0)
        *changed = true;
    return 0;
}

bool listed(const char* name, const char* names, ssize_t length)
{
    for (const char* at = names; at < names + length; at += std::strlen(at) + 1)
        if (std::strcmp(at, name) == 0)
            return true;
    return false;
}

// Gives the copy the source's extended attributes (ACLs and file
// capabilities among them) that the target takes, and removes those the
// source no longer has. A source with more names than the kernel can list
// is refused (E2BIG): the move would lose what it cannot name.
int match_extended_attributes(int source, int target, bool* changed)
{
    ssize_t length = flistxattr(source, source_names, sizeof source_names);
    const int list_error = length < 0 ? errno : 0;
    // A file removed from a FUSE file system may have no attributes left:
    // then they stay as they were copied.
    if (gone(list_error))
        return 0;
    for (const char* name : {access_acl, file_capabilities})
        if (const int error = match_attribute(source, target, name, changed))
            return error;
    if (list_error != 0) {
        if (!not_kept_here(list_error))
            return list_error;
        length = 0;
    }
    for (const char* name = source_names; name < source_names + length; name += std::strlen(name) + 1)
        if (!carried_by_name(name) && !internal(name))
            if (const int error = match_attribute(source, target, name, changed))
                return error;
    const ssize_t copy_length = flistxattr(target, copy_names, sizeof copy_names);
    for (const char* name = copy_names; name < copy_names + copy_length; name += std::strlen(name) + 1)
        if (!carried_by_name(name) && !internal(name) && !listed(name, source_names, length) &&
            fremovexattr(target, name) == 0)
            *changed = true;
    return 0;
}

// The permissions an access ACL (as the attribute holds it) gives the
// owning group, or 7 where it names none.
mode_t acl_group_permissions(const char* acl, ssize_t size)
{
    // The attribute's layout is little-endian on every processor.
    constexpr ssize_t header = 4, entry = 8;
    constexpr unsigned group_tag = 0x04;
    for (ssize_t at = header; at + entry <= size; at += entry) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(acl + at);
        if ((bytes[0] | bytes[1] << 8) == group_tag)
            return static_cast<mode_t>((bytes[2] | bytes[3] << 8) & 7);
    }
    return 7;
}

// Where the source has an access ACL that the copy did not take, the mode's
// group bits are the ACL's mask, which may give the owning group more than
// the ACL did: they are narrowed to the group's own entry.
int narrow_to_acl(int source, int target, mode_t mode, bool* changed)
{
    const ssize_t size = fgetxattr(source, access_acl, source_value, sizeof source_value);
    if (size <= 0 || fgetxattr(target, access_acl, nullptr, 0) >= 0)
        return 0;
    const mode_t narrowed = (mode & ~static_cast<mode_t>(070)) | (mode & (acl_group_permissions(source_value, size) << 3));
    struct stat copy;
    if (narrowed == mode || (fstat(target, &copy) == 0 && (copy.st_mode & 07777) == narrowed))
        return 0;
    if (fchmod(target, narrowed) == 0)
        *changed = true;
    else if (!not_kept_here(errno))
        return errno;
    return 0;
}

} // namespace

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives the copy the source's owner where that is allowed, then its mode,
// its extended attributes and its times, in the order that keeps them all:
// a change of owner clears set-id bits and file capabilities, and setting an
// access ACL sets the mode's group bits. Set-id bits are kept only together
// with the owner, so that a copy never becomes a set-id file of someone
// else. A copy that cannot have the source's group either has the mover's:
// its group bits are then for a group whose members could use the source
// only as others, and get no more than others did. The copy was created
// with no wider permissions than the source's, so a target that keeps no
// modes leaves it no wider. Only what differs is set, so that a copy
// already alike is not changed.
int match_attributes(int source, int target, const struct stat& before, bool* changed)
{
    struct stat status;
    const bool source_gone = fstat(source, &status) != 0;
    if (source_gone)
        status = before;
    struct stat copy;
    if (fstat(target, &copy) != 0)
        return errno;
    bool owner_kept = copy.st_uid == status.st_uid && copy.st_gid == status.st_gid;
    bool chowned = false;
    if (!owner_kept && fchown(target, status.st_uid, status.st_gid) == 0)
        owner_kept = chowned = true;
    bool group_kept = owner_kept || copy.st_gid == status.st_gid;
    if (!group_kept && fchown(target, static_cast<uid_t>(-1), status.st_gid) == 0)
        group_kept = chowned = true;
    *changed = *changed || chowned;
    mode_t mode = status.st_mode & (owner_kept ? 07777 : 0777);
    if (!group_kept)
        mode &= ~(070 & ~((mode & 07) << 3));
    if (chowned || (copy.st_mode & 07777) != mode) {
        if (fchmod(target, mode) == 0)
            *changed = true;
        else if (!not_kept_here(errno))
            return errno;
    }
    if (!source_gone)
        if (const int error = match_extended_attributes(source, target, changed))
            return error;
    if (const int error = narrow_to_acl(source, target, mode, changed))
        return error;
    // The access time stays the one from before the move.
    if (fstat(target, &copy) != 0)
        return errno;
    if (same_time(copy.st_mtim, status.st_mtim) && same_time(copy.st_atim, before.st_atim))
        return 0;
    const struct timespec times[2] = {before.st_atim, status.st_mtim};
    if (futimens(target, times) == 0)
        *changed = true;
    else if (!not_kept_here(errno))
        return errno;
    return 0;
}

void keep_write_privileges(int fd, write_privileges* kept)
{
    struct stat status;
    kept->mode = fstat(fd, &status) == 0 ? status.st_mode & 07777 : 0;
    kept->capability_size = fgetxattr(fd, file_capabilities, kept->capability, sizeof kept->capability);
}

void restore_write_privileges(int fd, const write_privileges& kept)
{
    struct stat status;
    if (fstat(fd, &status) == 0 && (status.st_mode & 07777) != kept.mode)
        fchmod(fd, kept.mode);
    if (kept.capability_size >= 0 && fgetxattr(fd, file_capabilities, nullptr, 0) < 0)
        fsetxattr(fd, file_capabilities, kept.capability, static_cast<std::size_t>(kept.capability_size), 0);
}

} // namespace move_detail
