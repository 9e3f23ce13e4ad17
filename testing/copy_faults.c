/* Preloaded into stamprename to put faults into a copy across file systems
   at the moment the copy is complete and about to be synced (its first
   fsync):
   - COPY_FAULT_SWAP=NEW with COPY_FAULT_SOURCE=OLD renames NEW onto OLD
     there, as an editor's save or a log rotation would;
   - COPY_FAULT_SIGNAL=N sends the process signal N there (a name such as
     TERM, or a number);
   - COPY_FAULT_CUT=N with COPY_FAULT_SOURCE=OLD cuts OLD short to N bytes
     there, as a truncate by another program would;
   - COPY_FAULT_APPEND=TEXT with COPY_FAULT_SOURCE=OLD appends TEXT to OLD
     there, as its owner, as the owner's program writing a live log would
     (the kernel then clears the file's capabilities and set-id bits).
   And just after the copy is given its name (the second fsync, that of the
   new name's directory):
   - COPY_FAULT_SIGNAL_NAMED=N sends the process signal N.
   And at any time:
   - COPY_FAULT_GROW=LIMIT with COPY_FAULT_SOURCE=OLD appends to OLD, before
     each pread(2) of it, twice as many bytes ('g') as the read asks for, up
     to LIMIT bytes in all: a writer faster than the copy;
   - COPY_FAULT_SIGNAL_AT_RENAME=N sends the process signal N just before
     each renameat(3) and just after each linkat(3) that succeeds: where a
     move without no-replace renames has claimed or linked the new name and
     has yet to finish;
   - COPY_FAULT_NO_TMPFILE=1 makes unnamed files unsupported (EOPNOTSUPP);
   - COPY_FAULT_REFUSE_MODES=1 makes fchmod and futimens fail with EPERM,
     as a file system that keeps no modes or times does;
   - COPY_FAULT_NO_KERNEL_COPY=1 makes copy_file_range and sendfile
     unsupported (ENOSYS), as older kernels are;
   - COPY_FAULT_SKIP_FSYNC=1 makes fsync do nothing, for the benchmark's
     comparison with a move that does not sync.
   And just before the Nth call (counted from 1) of fsync, linkat, unlinkat
   or copy_file_range:
   - COPY_FAULT_RUN=COMMAND with COPY_FAULT_RUN_AT=NAME:N runs COMMAND with
     /bin/sh, without this library, and waits for it to end: another program
     that writes to the source, changes its attributes or renames in the
     destination's directory at that moment; COPY_FAULT_RUN_2 with
     COPY_FAULT_RUN_2_AT a second one.
   Each function forwards to the C library's, found under the symbol this
   file's own definition has: built with the program's flags, that is the
   one the program calls (pread64 and __futimens64 on 32-bit targets with
   64-bit offsets and times). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* The C library's function that this file's function named self stands in
   for. */
static void* next_of(void* self)
{
    Dl_info info;
    void* next = NULL;
    if (dladdr(self, &info) != 0 && info.dli_sname != NULL)
        next = dlsym(RTLD_NEXT, info.dli_sname);
    if (next == NULL)
        abort();
    return next;
}
#define NEXT(function) ((__typeof__(&function))next_of((void*)&function))

/* kill, not raise: the C library's raise refuses the signals it keeps for
   itself (32 and 33), which another process can still send. The signal is
   named as kill -l names it (TERM), since the tests' numbers are their own
   processor's, which are not all this one's (mips), or is a number. */
static void send_signal(const char* variable)
{
    const char* name = getenv(variable);
    int number = atoi(name);
    for (int n = 1; number == 0 && n < NSIG; ++n)
        if (sigabbrev_np(n) != NULL && strcmp(sigabbrev_np(n), name) == 0)
            number = n;
    if (number == 0)
        abort();
    kill(getpid(), number);
}

static int set(const char* name)
{
    const char* value = getenv(name);
    return value != NULL && *value != '\0';
}

/* Opened here, written by a child that has the owner's ids: what the kernel
   clears on a write depends on the writer's privileges. */
static void append_as_owner(const char* path, const char* text)
{
    struct stat status;
    const int log = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0 || fstat(log, &status) != 0)
        abort();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(status.st_gid) != 0 || setuid(status.st_uid) != 0)
            _exit(1);
        _exit(write(log, text, strlen(text)) == (ssize_t)strlen(text) ? 0 : 1);
    }
    int child_status = 0;
    if (child < 0 || waitpid(child, &child_status, 0) != child || child_status != 0)
        abort();
    close(log);
}

/* Runs the command of run (COPY_FAULT_RUN or COPY_FAULT_RUN_2) if this is
   the call of name that its _AT variable names. */
static void run_command_at(const char* run, const char* name, int calls)
{
    char at_name[32];
    snprintf(at_name, sizeof at_name, "%s_AT", run);
    const char* at = getenv(at_name);
    const size_t length = strlen(name);
    if (at == NULL || !set(run) || strncmp(at, name, length) != 0 || at[length] != ':' || atoi(at + length + 1) != calls)
        return;
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("LD_PRELOAD");
        execl("/bin/sh", "sh", "-c", getenv(run), (char*)NULL);
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
        ;
}

/* Counts the calls of name in *calls and runs the commands set for this one. */
static void run_at(const char* name, int* calls)
{
    ++*calls;
    run_command_at("COPY_FAULT_RUN", name, *calls);
    run_command_at("COPY_FAULT_RUN_2", name, *calls);
}

int fsync(int fd)
{
    static int runs = 0;
    run_at("fsync", &runs);
    static int calls = 0;
    if (calls++ == 0) {
        if (set("COPY_FAULT_SWAP"))
            rename(getenv("COPY_FAULT_SWAP"), getenv("COPY_FAULT_SOURCE"));
        if (set("COPY_FAULT_CUT"))
            truncate(getenv("COPY_FAULT_SOURCE"), atoll(getenv("COPY_FAULT_CUT")));
        if (set("COPY_FAULT_APPEND"))
            append_as_owner(getenv("COPY_FAULT_SOURCE"), getenv("COPY_FAULT_APPEND"));
        if (set("COPY_FAULT_SIGNAL"))
            send_signal("COPY_FAULT_SIGNAL");
    }
    else if (calls == 2 && set("COPY_FAULT_SIGNAL_NAMED"))
        send_signal("COPY_FAULT_SIGNAL_NAMED");
    if (set("COPY_FAULT_SKIP_FSYNC"))
        return 0;
    return NEXT(fsync)(fd);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t length, unsigned flags)
{
    static int runs = 0;
    run_at("copy_file_range", &runs);
    if (set("COPY_FAULT_NO_KERNEL_COPY")) {
        errno = ENOSYS;
        return -1;
    }
    return NEXT(copy_file_range)(in, in_offset, out, out_offset, length, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    if (set("COPY_FAULT_NO_KERNEL_COPY")) {
        errno = ENOSYS;
        return -1;
    }
    return NEXT(sendfile)(out, in, offset, count);
}


static int open_at(int dir, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && set("COPY_FAULT_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return NEXT(openat)(dir, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return open_at(dir, path, flags, mode);
}


int fchmod(int fd, mode_t mode)
{
    if (set("COPY_FAULT_REFUSE_MODES")) {
        errno = EPERM;
        return -1;
    }
    return NEXT(fchmod)(fd, mode);
}

int futimens(int fd, const struct timespec times[2])
{
    if (set("COPY_FAULT_REFUSE_MODES")) {
        errno = EPERM;
        return -1;
    }
    return NEXT(futimens)(fd, times);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    if (set("COPY_FAULT_SIGNAL_AT_RENAME"))
        send_signal("COPY_FAULT_SIGNAL_AT_RENAME");
    return NEXT(renameat)(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static int runs = 0;
    run_at("linkat", &runs);
    const int linked = NEXT(linkat)(from_dir, from, to_dir, to, flags);
    if (linked == 0 && set("COPY_FAULT_SIGNAL_AT_RENAME"))
        send_signal("COPY_FAULT_SIGNAL_AT_RENAME");
    return linked;
}

int unlinkat(int dir, const char* path, int flags)
{
    static int runs = 0;
    run_at("unlinkat", &runs);
    return NEXT(unlinkat)(dir, path, flags);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    static long long grown = 0;
    struct stat file, source;
    if (set("COPY_FAULT_GROW") && grown < atoll(getenv("COPY_FAULT_GROW")) && fstat(fd, &file) == 0 &&
        stat(getenv("COPY_FAULT_SOURCE"), &source) == 0 && file.st_dev == source.st_dev &&
        file.st_ino == source.st_ino) {
        static char more[1 << 20];
        const size_t size = 2 * count < sizeof more ? 2 * count : sizeof more;
        memset(more, 'g', size);
        const int log = open(getenv("COPY_FAULT_SOURCE"), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log < 0 || write(log, more, size) != (ssize_t)size)
            abort();
        close(log);
        grown += (long long)size;
    }
    return NEXT(pread)(fd, buffer, count, offset);
}

