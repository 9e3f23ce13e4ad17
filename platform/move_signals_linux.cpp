#include "platform/detail/move_linux.h"

#include <cstring>
#include <initializer_list>
#include <sys/syscall.h>

namespace move_detail {
namespace {

// The size of the kernel's signal set, which is how the C library's
// sigset_t begins: _NSIG - 1 signals (64, or 127 on mips), signal n at bit
// n - 1 of an array of whole words.
constexpr std::size_t word_bits = 8 * sizeof(unsigned long);
constexpr std::size_t kernel_set_size = (_NSIG - 1 + word_bits - 1) / word_bits * sizeof(unsigned long);

// The signals that can be caught and whose default action ends the
// process, of those this processor has (SIGSTKFLT, or SIGEMT on mips);
// SIGXFSZ the copy ignores.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

} // namespace

void fatal_signals(sigset_t* set)
{
    sigemptyset(set);
    for (int signal_number : ending_signals)
        sigaddset(set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(set, signal_number);
}

// The C library keeps the lowest real-time signals (32 and 33 on Linux) for
// itself: its sigprocmask drops them from a set and its sigaction refuses
// them, though another process may send them and their default action ends
// the process. The kernel's own call holds them back all the same.
fatal_signals_held::fatal_signals_held()
{
    sigset_t signals;
    fatal_signals(&signals);
    unsigned long words[kernel_set_size / sizeof(unsigned long)];
    std::memcpy(words, &signals, sizeof words);
    for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
        const auto bit = static_cast<std::size_t>(signal_number - 1);
        words[bit / word_bits] |= 1UL << (bit % word_bits);
    }
    sigemptyset(&before);
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, words, &before, kernel_set_size);
}

fatal_signals_held::~fatal_signals_held() { syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, kernel_set_size); }

} // namespace move_detail
