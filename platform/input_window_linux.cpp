// The mapped window on Linux, and the SIGBUS handler that catches the
// faults in it.

#include "platform/input_window.h"
#include "platform/detail/zero_pages.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mapped window, for the SIGBUS handler: where it is, and which bytes
// of which file it shows.
volatile std::uintptr_t window_begin = 0;
volatile std::uintptr_t window_end = 0;
volatile int window_fd = -1;
volatile long long window_file_offset = 0;
std::uintptr_t page_size = 0;

// What the faults in the window found, of them the one that ends the file's
// own bytes first: -1, or that end, with 0 (cut) or the error number.
volatile long long fault_own_end = -1;
volatile sig_atomic_t fault_error = 0;

// A page of the window faults when the file was cut short under it, or when
// it could not be read (an I/O error below a file system that the page
// cache serves). Which of the two is decided here and now, from the file's
// size (fstat is async-signal-safe): by the time the reader looks, the file
// may have grown back over the page. Zero pages then take the place of the
// faulting page and the rest of the window, so that the reader's step ends
// normally; none of their bytes are delivered. A fault anywhere else is not
// ours: it takes its default action.
void on_bus_error(int signal_number, siginfo_t* info, void*)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = window_begin;
    const std::uintptr_t end = window_end;
    if (info->si_code > 0 && address >= begin && address < end) {
        const int interrupted_error = errno;
        const std::uintptr_t page = address & ~(page_size - 1);
        const long long offset = window_file_offset + static_cast<long long>(page - begin);
        struct stat status;
        const bool cut = fstat(window_fd, &status) == 0 && offset >= status.st_size;
        const long long own_end = cut ? status.st_size : offset;
        if (fault_own_end < 0 || own_end < fault_own_end) {
            fault_own_end = own_end;
            fault_error = cut ? 0 : EIO;
        }
        const bool mapped = map_zero_pages(page, end - page);
        errno = interrupted_error;
        if (mapped)
            return;
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void catch_bus_errors()
{
    static bool caught = false;
    if (caught)
        return;
    page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    caught = sigaction(SIGBUS, &action, nullptr) == 0;
}

} // namespace

// (The end-to-end tests' target_window_size says the same.)
const std::size_t input_window_size = 4 * 1024 * 1024;

const char* map_input_window(const input_file& file, long long offset, std::size_t length)
{
    catch_bus_errors();
    void* window = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file.handle), static_cast<off_t>(offset));
    if (window == MAP_FAILED)
        return nullptr;
    fault_own_end = -1;
    fault_error = 0;
    window_fd = static_cast<int>(file.handle);
    window_file_offset = offset;
    window_begin = reinterpret_cast<std::uintptr_t>(window);
    window_end = window_begin + length;
    return static_cast<const char*>(window);
}

std::size_t input_page_size()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void unmap_input_window(const char* window, std::size_t length)
{
    window_begin = 0;
    window_end = 0;
    munmap(const_cast<char*>(window), length);
}

window_fault take_window_fault()
{
    const long long own_end = fault_own_end;
    if (own_end < 0)
        return {};
    fault_own_end = -1;
    return {true, own_end, fault_error};
}
