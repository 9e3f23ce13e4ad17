// The mapped window on Windows. While a view of a file is mapped, other
// programs cannot cut the file short (SetEndOfFile fails), so a page of the
// window faults where it cannot be read (an in-page error) or where the
// file was cut below the system's back (as a Linux program can do to a
// Wine program's file: that is an access violation). Either way the view
// keeps the bytes before the fault only to a boundary where a view may
// end, and the reader reads on from there: a read tells which it was.

#include "platform/input_window.h"

#include <cstdint>
#include <windows.h>

namespace {

// Views are mapped at addresses aligned to this: under Wine, whose views
// are the file mapped by Linux, the kernel then maps the page cache's
// large pages whole, and a scan of a file takes less time.
constexpr std::uintptr_t view_alignment = 2 * 1024 * 1024;

// The window, for the exception handler: where it is, which bytes of which
// file it shows, and, after a fault, where the zeros that replace its rest
// begin (0: none). Volatile, as the handler runs at a read of the window,
// which the compiler does not see as a call.
HANDLE volatile window_file = nullptr;
volatile std::uintptr_t window_begin = 0;
volatile std::uintptr_t window_end = 0;
volatile std::uintptr_t window_zeros = 0;
volatile long long window_file_offset = 0;
std::uintptr_t page_size = 0;
std::uintptr_t granularity = 0; // where views and allocations may start

// Where the file's own bytes in the window end after its faults: -1 while
// none has faulted.
volatile long long fault_own_end = -1;

// Maps length bytes of the file from offset (a multiple of the system's
// granularity) at address, or anywhere for 0. Returns nullptr on failure.
void* map_view(HANDLE file, long long offset, std::size_t length, std::uintptr_t address)
{
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return nullptr;
    const auto high = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    const auto low = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
    // The view keeps what it shows mapped once the mapping's handle is closed.
    void* view = MapViewOfFileEx(mapping, FILE_MAP_READ, high, low, length, reinterpret_cast<void*>(address));
    CloseHandle(mapping);
    return view;
}

// Frees what the window's place holds: the view, and the zeros after it.
void release_window()
{
    if (window_zeros != window_begin)
        UnmapViewOfFile(reinterpret_cast<void*>(window_begin));
    if (window_zeros != 0)
        VirtualFree(reinterpret_cast<void*>(window_zeros), 0, MEM_RELEASE);
    window_zeros = 0;
}

// A read that faults in the window. Views cannot be unmapped in part, so
// the window is made anew in its place: a view of the file up to the last
// place before the fault (and before where the file now ends) where a view
// may end, then zeros. Its own bytes end there, and the reader reads on
// from there, as from a window's end: up to the page that cannot be read,
// which the read reports, or to where the file was cut. A fault anywhere
// else is not ours.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if ((record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR && record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
        record.NumberParameters < 2 || record.ExceptionInformation[0] != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto address = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
    const std::uintptr_t begin = window_begin;
    const std::uintptr_t end = window_end;
    if (address < begin || address >= (window_zeros != 0 ? window_zeros : end))
        return EXCEPTION_CONTINUE_SEARCH;
    long long own_end = window_file_offset + static_cast<long long>((address & ~(page_size - 1)) - begin);
    LARGE_INTEGER size;
    if (GetFileSizeEx(window_file, &size) != 0 && size.QuadPart < own_end)
        own_end = size.QuadPart < window_file_offset ? window_file_offset : size.QuadPart;
    std::uintptr_t kept = static_cast<std::uintptr_t>(own_end - window_file_offset) & ~(granularity - 1);
    release_window();
    if (kept != 0 && map_view(window_file, window_file_offset, kept, begin) != reinterpret_cast<void*>(begin))
        kept = 0;
    if (VirtualAlloc(reinterpret_cast<void*>(begin + kept), end - begin - kept, MEM_RESERVE | MEM_COMMIT,
                     PAGE_READONLY) != reinterpret_cast<void*>(begin + kept))
        return EXCEPTION_CONTINUE_SEARCH;
    window_zeros = begin + kept;
    own_end = window_file_offset + static_cast<long long>(kept);
    if (fault_own_end < 0 || own_end < fault_own_end)
        fault_own_end = own_end;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void catch_faults()
{
    static bool caught = false;
    if (caught)
        return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_size = system.dwPageSize;
    granularity = system.dwAllocationGranularity;
    caught = AddVectoredExceptionHandler(1, on_exception) != nullptr;
}

} // namespace

// Under Wine a view costs far more to make and drop than a Linux mapping,
// so views are larger than Linux's windows (bench/README.md has the
// figures; the end-to-end tests' target_window_size says the same size).
constexpr std::size_t window_size = 16 * 1024 * 1024;
// Views start at multiples of the allocation granularity, 64 KiB.
static_assert(window_size / 2 % (64 * 1024) == 0);
const std::size_t input_window_size = window_size;

std::size_t input_page_size()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
}

void unmap_input_window(const char*, std::size_t)
{
    release_window();
    window_begin = 0;
    window_end = 0;
}

const char* map_input_window(const input_file& file, long long offset, std::size_t length)
{
    catch_faults();
    if (granularity == 0 || offset % static_cast<long long>(granularity) != 0)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    // An aligned place: reserved, let go, and taken at once, as nothing
    // else of this process maps meanwhile. Anywhere else will do too.
    void* view = nullptr;
    if (void* reserved = VirtualAlloc(nullptr, length + view_alignment, MEM_RESERVE, PAGE_NOACCESS)) {
        const std::uintptr_t aligned =
            (reinterpret_cast<std::uintptr_t>(reserved) + view_alignment - 1) & ~(view_alignment - 1);
        VirtualFree(reserved, 0, MEM_RELEASE);
        view = map_view(handle, offset, length, aligned);
    }
    if (view == nullptr)
        view = map_view(handle, offset, length, 0);
    if (view == nullptr)
        return nullptr;
    fault_own_end = -1;
    window_file = handle;
    window_file_offset = offset;
    window_zeros = 0;
    window_begin = reinterpret_cast<std::uintptr_t>(view);
    window_end = window_begin + length;
    // Under Wine, a view of a file that Linux cannot map (a FUSE file with
    // direct I/O, say) is read in as it is mapped, and a read there that
    // fails or stops short leaves zeros to the view's end, with no fault. A
    // view that ends in a NUL byte may be such a copy: its bytes are read
    // instead, and a read reports its failure. The byte is read after the
    // window is set (both volatile, so in that order), as its page may fault.
    if (static_cast<const volatile char*>(view)[length - 1] == '\0') {
        unmap_input_window(nullptr, 0);
        fault_own_end = -1;
        return nullptr;
    }
    return static_cast<const char*>(view);
}

window_fault take_window_fault()
{
    const long long own_end = fault_own_end;
    if (own_end < 0)
        return {};
    fault_own_end = -1;
    return {true, own_end, 0};
}
