#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the programs under test run on, and how that shows in what a test
// sees of them: a Linux build's own programs, or Windows programs run
// through Wine (a build with WINDOWS_BUILD_DIR).
constexpr bool target_is_windows = TARGET_WINDOWS != 0;
// Linux programs for another processor (a build with EMULATED_BUILD_DIR),
// started through a stand-in: under qemu-user, or through their own loader
// where this machine's kernel runs them (32-bit x86).
constexpr bool target_has_stand_in = TARGET_STAND_IN != 0;
// The emulator that runs them ("qemu-arm"), or "" where none does.
constexpr std::string_view target_emulator = TARGET_EMULATOR;
constexpr bool target_is_emulated = !target_emulator.empty();

// The bytes of a regular file that linesift maps at a time, a window
// starting at each half of it: input_window_size of each system, which
// LinesiftHostile.MapsAFileAWindowAtATime checks.
constexpr std::size_t target_window_size = target_is_windows ? 16u << 20 : 4u << 20;

// The status a test sees for a program's exit value: the low 8 bits on
// Linux, all 32 on Windows.
inline int status_of(int value) { return target_is_windows ? value : value & 0xFF; }

// linesift's status for a count of chunks copied: capped at 254 on Linux,
// whole on Windows.
inline int count_status(long long count)
{
    return target_is_windows ? static_cast<int>(count) : static_cast<int>(count < 254 ? count : 254);
}

// Text as the programs' text streams write it: each LF as CR LF on Windows.
inline std::string text_lines(const std::string& text)
{
    if (!target_is_windows)
        return text;
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

// The reason for skipping a test that Wine cannot show the truth of, or
// nullptr when the target is not Windows.
inline const char* under_wine(const char* reason) { return target_is_windows ? reason : nullptr; }

// The reason for skipping a test that cannot show the truth under qemu-user
// (what it measures is the emulator's), or nullptr when nothing is emulated.
inline const char* under_emulator(const char* reason) { return target_is_emulated ? reason : nullptr; }

// Likewise, under that one emulator alone ("qemu-i386").
inline const char* under_emulator(std::string_view emulator, const char* reason)
{
    return target_emulator == emulator ? reason : nullptr;
}

// The reason for skipping a test of a file cut short or unreadable under a
// mapping: a SIGBUS there must name the faulting address, for zero pages to
// go in its place. qemu-s390x names another (seen: far past the mapping),
// and qemu-arm one a page off, where the zero pages change nothing and the
// read faults again without end; a real kernel names the page.
inline const char* bus_error_address_unknown()
{
    if (const char* reason = under_emulator("qemu-s390x", "qemu-s390x gives SIGBUS another address than the fault's"))
        return reason;
    return under_emulator("qemu-arm", "qemu-arm gives SIGBUS an address a page off the fault's");
}
