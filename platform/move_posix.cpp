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

// The signals whose default action ends the process; SIGKILL and SIGSTOP
// cannot be caught, and SIGXFSZ is ignored for the copy (see copy_across).
void fatal_signals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                              SIGSYS})
        sigaddset(set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(set, signal_number);
}

// Holds back the signals of fatal_signals() while it lives, so that none can
// come between steps that must be taken together; one that comes meanwhile
// takes effect when it goes.
struct fatal_signals_held {
    sigset_t before;
    fatal_signals_held()
    {
        sigset_t signals;
        fatal_signals(&signals);
        sigprocmask(SIG_BLOCK, &signals, &before);
    }
    fatal_signals_held(const fatal_signals_held&) = delete;
    fatal_signals_held& operator=(const fatal_signals_held&) = delete;
    ~fatal_signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes name from dir only while it is still the file `file`: what
// another program has put there since is left alone. What remains open is
// the time between the two calls.
void remove_if_same(int dir, const char* name, const struct stat& file, int flags)
{
    struct stat now;
    if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, file))
        unlinkat(dir, name, flags);
}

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
// between the two calls is the one replaced (see the README).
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

// Renames within one file system, failing with EEXIST instead of replacing.
// Where the file system cannot rename without replacing, a non-directory is
// hard-linked to the new name (which fails on an existing name just as
// atomically) and then unlinked from the old one, or, where it makes no
// hard links either, renamed onto a claim. A directory first claims the new
// name with mkdir, which fails on an existing name, and is then renamed
// onto its own claim, the one thing a rename may replace: an empty
// directory. A claim that is left over is removed only while it is still an
// empty directory.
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

// Copies source[*offset, end) to the same place in target, or up to where
// the source ends first, and leaves *offset where the copy got to: in the
// kernel with copy_file_range, else with sendfile, else by reads and writes;
// a way is given up only on the errors that say it is not offered here.
// Returns 0 or the error number.
int copy_range(int source, int target, off_t* offset, off_t end, copy_way* way)
{
    while (*offset < end && *way != copy_way::read_write) {
        const ssize_t copied = copy_in_kernel(*way, source, target, *offset, end);
        if (copied > 0) {
            *offset += copied;
            continue;
        }
        if (copied == 0)
            return 0; // the source ends here
        if (errno == EINTR)
            continue;
        if (!unsupported(errno))
            return errno;
        *way = *way == copy_way::copy_file_range ? copy_way::sendfile : copy_way::read_write;
    }
    char block[256 * 1024];
    while (*offset < end) {
        const std::size_t wanted =
            end - *offset < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(end - *offset) : sizeof block;
        const ssize_t got = pread(source, block, wanted, *offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t written =
                pwrite(target, block + done, static_cast<std::size_t>(got) - done, *offset + static_cast<off_t>(done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += static_cast<std::size_t>(written);
        }
        *offset += got;
    }
    return 0;
}

// Copies by reads and writes what the source holds past *offset: up to the
// size it has now, where that says more than was copied; else to where
// reads find the end, a block at a time, until the size says more (a size
// that says less than the file holds, as in /proc, is never believed). A
// writer that appends faster than the copy goes cannot keep it going: what
// comes past the size read here is left to the next call.
int copy_to_end(int source, int target, off_t* offset)
{
    constexpr off_t block = 256 * 1024;
    copy_way reads = copy_way::read_write;
    for (;;) {
        // A file removed from a FUSE file system may have no attributes left.
        struct stat status;
        if (fstat(source, &status) == 0 && status.st_size > *offset)
            return copy_range(source, target, offset, status.st_size, &reads);
        const off_t end = *offset + block;
        if (const int error = copy_range(source, target, offset, end, &reads))
            return error;
        if (*offset < end)
            return 0;
    }
}

// Copies the data of the source from 0 to its end, leaving holes as holes:
// up to the size it has now, only the extents SEEK_DATA finds are copied;
// past it, whatever reads find, so that a file that grows meanwhile, or
// whose size says less than it holds (as /proc and some network file
// systems do), is copied to its real end. Puts in *copied where the copy
// ends, which is also the copy's size.
int copy_data(int source, int target, off_t* copied)
{
    struct stat status;
    if (fstat(source, &status) != 0)
        return errno;
    copy_way way = copy_way::copy_file_range;
    off_t offset = 0;
    while (offset < status.st_size) {
        off_t data = lseek(source, offset, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO && !unsupported(errno))
                return errno;
            // ENXIO: a hole up to the size; otherwise no hole is known.
            data = errno == ENXIO ? status.st_size : offset;
        }
        off_t hole = data < status.st_size ? lseek(source, data, SEEK_HOLE) : status.st_size;
        if (hole < 0 || hole > status.st_size)
            hole = status.st_size;
        offset = data;
        if (const int error = copy_range(source, target, &offset, hole, &way))
            return error;
        if (offset < hole)
            break; // the source ends before its old size
    }
    // Reading on finds the end: the kernel's ways may stop at the size.
    if (const int error = copy_to_end(source, target, &offset))
        return error;
    *copied = offset;
    // A hole at the end is made by the size alone. A file system may refuse
    // to set the size a file already has.
    struct stat written;
    if (fstat(target, &written) != 0)
        return errno;
    if (written.st_size != offset && ftruncate(target, offset) != 0)
        return errno;
    return 0;
}

// Whether the source still holds all that was copied of it: a file cut short
// meanwhile (by a truncate, or by a log rotation that truncates in place)
// makes the copy a file that never was. A read is asked, not the size, which
// may say less than the file holds.
int check_not_cut(int source, off_t copied)
{
    if (copied == 0)
        return 0;
    char last;
    for (;;) {
        const ssize_t got = pread(source, &last, 1, copied - 1);
        if (got == 1)
            return 0;
        if (got == 0)
            return EBUSY;
        if (errno != EINTR)
            return errno;
    }
}

// Whether a refusal only says that the target file system does not keep
// this (an owner, a mode, times, an attribute), which leaves the move
// standing.
bool not_kept_here(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

const char access_acl[] = "system.posix_acl_access";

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

// Sets the attributes the source has now on the copy, after every write into
// it: the owner's appends clear the source's set-id bits and capabilities and
// move its modification time on, and a write into the copy would leave the
// copy with the time of that write. The access time stays the one from
// before the move, which its own reads have moved. A file removed from a
// FUSE file system may have no attributes left: then they are the ones it
// had before.
int copy_current_attributes(int source, int target, const struct stat& before)
{
    struct stat now;
    if (fstat(source, &now) != 0)
        now = before;
    now.st_atim = before.st_atim;
    return copy_attributes(source, target, now);
}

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

// A named temporary file, where the file system has no unnamed ones, is
// removed if a signal ends the run while it exists: every signal whose
// default action ends the process and that can be caught, save those the
// run was started with ignored. What the handler reads is set before it is
// installed.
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

void remove_named_temporary_on_signals(const sigset_t& signals)
{
    struct sigaction action = {};
    action.sa_handler = remove_named_temporary;
    action.sa_mask = signals;
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        struct sigaction old;
        if (sigismember(&signals, signal_number) != 1 || sigaction(signal_number, nullptr, &old) != 0 ||
            old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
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
    sigset_t signals;
    fatal_signals(&signals);
    remove_named_temporary_on_signals(signals);
    // Held back while the file is made and marked, so that none can come
    // between the two.
    const fatal_signals_held held;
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
    return error;
}

// Creates the copy open to its owner alone: a default ACL of the
// destination's directory would otherwise open it to others while it is
// written, and stay. The copy gets the source's permissions and ACL at the
// end.
int create_copy(int dir, mode_t mode, copy_file* copy)
{
    copy->dir = dir;
    const mode_t private_mode = mode & 0600;
    copy->file.fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, private_mode);
    if (copy->file.fd < 0) {
        if (!unsupported(errno) && errno != EISDIR)
            return errno;
        if (const int error = create_named_copy(dir, private_mode, copy))
            return error;
    }
    fremovexattr(copy->file.fd, access_acl);
    return 0;
}

// Gives the complete copy its name, failing on an existing one. Called with
// the fatal signals held, so that a named copy is at its name or still at
// its own when one takes effect.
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

// Removes the copy's name again after a failure once it had one.
void unname_copy(const copy_file& copy, const char* base)
{
    struct stat status;
    if (fstat(copy.file.fd, &status) == 0)
        remove_if_same(copy.dir, base, status, 0);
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

// Moves a regular file to another file system by a copy that is complete and
// on disk before it appears under its new name, and before the source goes.
// The source's name is removed only while it still holds the file copied.
//
// A writer may go on appending to the source meanwhile, as to a live log:
// the copy is taken to the source's end as it goes, checked for what was
// appended once more before the old name is removed, and then given what
// was appended up to the removal, through the descriptor still open. Any
// failure up to the removal, a source cut short included, leaves the source
// as it is and nothing at the new name.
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

} // namespace

int move_no_replace(const char* from, const char* to)
{
    const int error = rename_no_replace(AT_FDCWD, from, AT_FDCWD, to);
    if (error != EXDEV)
        return error;
    return copy_across(from, to);
}
