#include "platform/input_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A pipe's writer is held up whenever the pipe is full, and the default of
// 64 KiB fills between two reads: a larger pipe lets both run. The reading
// end may grow it up to pipe-max-size; where that is refused, the pipe
// simply stays as it is.
constexpr int wanted_pipe_size = 1024 * 1024;

void grow_pipe(int fd)
{
    if (fcntl(fd, F_SETPIPE_SZ, wanted_pipe_size) >= 0)
        return;
    char text[32] = {};
    const int limits = open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC);
    if (limits < 0)
        return;
    const ssize_t got = read(limits, text, sizeof text - 1);
    close(limits);
    long most = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        most = most * 10 + (text[i] - '0');
    if (most > 0 && most < wanted_pipe_size)
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(most));
}

// The mapped window, for the SIGBUS handler: a file cut short under it
// faults on the pages it lost.
volatile std::uintptr_t window_begin = 0;
volatile std::uintptr_t window_end = 0;
volatile sig_atomic_t window_cut = 0;

// Puts zero pages in place of the lost ones, from the faulting page to the
// window's end, and lets the read go on; zeros are what the rest of the last
// page of a file shows already. A fault anywhere else is not ours: it takes
// its default action. The raw system call, since a sanitizer's mmap wrapper
// is not for a signal handler.
void on_bus_error(int signal_number, siginfo_t* info, void*)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = window_begin;
    const std::uintptr_t end = window_end;
    if (info->si_code > 0 && address >= begin && address < end) {
        const std::uintptr_t page = address & ~(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
        const long mapped = syscall(SYS_mmap, page, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (mapped == static_cast<long>(page)) {
            window_cut = 1;
            return;
        }
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void catch_bus_errors()
{
    static bool caught = false;
    if (caught)
        return;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    caught = sigaction(SIGBUS, &action, nullptr) == 0;
}

} // namespace

int open_input_file(const char* name, input_file* out)
{
    const int fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    if (S_ISDIR(status.st_mode)) {
        close(fd);
        return EACCES;
    }
    if (S_ISFIFO(status.st_mode))
        grow_pipe(fd);
    out->handle = fd;
    out->is_device = S_ISCHR(status.st_mode);
    out->is_regular = S_ISREG(status.st_mode);
    return 0;
}

long long read_input_file(const input_file& file, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(static_cast<int>(file.handle), buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool seek_input_file(const input_file& file, long long offset)
{
    return lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

long long input_file_size(const input_file& file)
{
    struct stat status;
    if (!file.is_regular || fstat(static_cast<int>(file.handle), &status) != 0)
        return -1;
    return status.st_size;
}

const char* map_input_window(const input_file& file, long long offset, std::size_t length)
{
    catch_bus_errors();
    void* window = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file.handle), static_cast<off_t>(offset));
    if (window == MAP_FAILED)
        return nullptr;
    window_cut = 0;
    window_begin = reinterpret_cast<std::uintptr_t>(window);
    window_end = window_begin + length;
    return static_cast<const char*>(window);
}

void unmap_input_window(const char* window, std::size_t length)
{
    window_begin = 0;
    window_end = 0;
    munmap(const_cast<char*>(window), length);
}

bool input_window_was_cut()
{
    if (window_cut == 0)
        return false;
    window_cut = 0;
    return true;
}
