#include "platform/detail/move_linux.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace move_detail {
namespace {

// A named temporary file, where the file system has no unnamed ones, is
// removed if a signal ends the run while it exists: every signal whose
// default action ends the process and that can be caught, save those the
// run was started with ignored. What the handler reads is set before it is
// installed, or before named_temporary_exists says it may be read.
int named_temporary_dir = -1;
char named_temporary[64];
struct stat named_temporary_file;
volatile sig_atomic_t named_temporary_exists = 0;

extern "C" void remove_named_temporary(int signal_number)
{
    if (named_temporary_exists)
        remove_if_same(named_temporary_dir, named_temporary, named_temporary_file, 0);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The handler's own stack: a signal that comes of a stack run out (SIGSEGV)
// finds none left.
alignas(16) char handler_stack[64 * 1024];

void remove_named_temporary_on_signals(const sigset_t& signals)
{
    stack_t stack = {};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    struct sigaction action = {};
    action.sa_handler = remove_named_temporary;
    action.sa_mask = signals;
    if (sigaltstack(&stack, nullptr) == 0)
        action.sa_flags = SA_ONSTACK;
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        struct sigaction old;
        if (sigismember(&signals, signal_number) != 1 || sigaction(signal_number, nullptr, &old) != 0 ||
            old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// Writes the name of the temporary file for one attempt, no longer than
// longest bytes where that is above 0: where the usual name does not fit, a
// dot and the last base-36 digits of the process and attempt numbers.
void temporary_name(long longest, unsigned attempt, char (&name)[64])
{
    const long process = static_cast<long>(getpid());
    std::snprintf(name, sizeof name, ".stamp-move-%ld-%u.tmp", process, attempt);
    if (longest <= 0 || std::strlen(name) <= static_cast<std::size_t>(longest))
        return;
    char digits[32];
    std::size_t count = 0;
    for (unsigned long long n = static_cast<unsigned long long>(process) * 100 + attempt; n != 0 || count == 0;
         n /= 36)
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    const std::size_t kept = longest > 1 ? static_cast<std::size_t>(longest) - 1 : 1;
    std::size_t at = 0;
    if (longest > 1)
        name[at++] = '.';
    for (std::size_t i = kept < count ? kept : count; i > 0; --i)
        name[at++] = digits[i - 1];
    name[at] = '\0';
}

int create_named_copy(int dir, mode_t mode, copy_file* copy)
{
    named_temporary_dir = dir;
    const long longest = fpathconf(dir, _PC_NAME_MAX);
    sigset_t signals;
    fatal_signals(&signals);
    remove_named_temporary_on_signals(signals);
    // Held back while the file is made and marked, so that none can come
    // between the two.
    const fatal_signals_held held;
    int error = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporary_name(longest, attempt, named_temporary);
        copy->file.fd = openat(dir, named_temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        error = copy->file.fd >= 0 ? 0 : errno;
    }
    if (error == 0 && fstat(copy->file.fd, &copy->identity) != 0) {
        error = errno;
        unlinkat(dir, named_temporary, 0);
    }
    if (error == 0) {
        named_temporary_file = copy->identity;
        named_temporary_exists = 1;
        copy->named = true;
    }
    return error;
}

} // namespace

int create_copy(int dir, mode_t mode, copy_file* copy)
{
    copy->dir = dir;
    const mode_t private_mode = mode & 0600;
    copy->file.fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, private_mode);
    if (copy->file.fd < 0) {
        if (!unsupported(errno) && errno != EISDIR)
            return errno;
        if (const int error = create_named_copy(dir, private_mode, copy))
            return error;
    }
    else if (fstat(copy->file.fd, &copy->identity) != 0)
        return errno;
    fremovexattr(copy->file.fd, access_acl);
    return 0;
}

int name_copy(copy_file& copy, const char* base)
{
    if (copy.named) {
        // Others who may write to the directory can put their own file at
        // the temporary's name: that one is not renamed.
        struct stat now;
        if (fstatat(copy.dir, named_temporary, &now, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (!same_file(now, copy.identity))
            return EEXIST;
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

int reopen_named(copy_file& copy, const char* base)
{
    struct stat now;
    if (fstat(copy.file.fd, &now) == 0 || errno != ESTALE)
        return 0;
    open_file reopened(openat(copy.dir, base, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (reopened.fd < 0)
        return errno;
    if (fstat(reopened.fd, &now) != 0)
        return errno;
    if (!same_file(now, copy.identity))
        return EEXIST;
    std::swap(copy.file.fd, reopened.fd);
    return 0;
}

void discard_copy(copy_file& copy)
{
    if (copy.named && named_temporary_exists) {
        remove_if_same(copy.dir, named_temporary, copy.identity, 0);
        named_temporary_exists = 0;
    }
}

int check_named(const copy_file& copy, const char* base)
{
    struct stat named;
    if (fstatat(copy.dir, base, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return same_file(named, copy.identity) ? 0 : EEXIST;
}

void unname_copy(const copy_file& copy, const char* base) { remove_if_same(copy.dir, base, copy.identity, 0); }

} // namespace move_detail
