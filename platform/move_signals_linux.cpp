/*
 * Collects signals that would end the process and blocks them for the lifetime of a
 * fatal_signals_held, so that a scope's steps run without interruption by them.
 */
#include "platform/detail/move_linux.h"

#include <initializer_list>

namespace move_detail {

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

fatal_signals_held::fatal_signals_held()
{
    sigset_t signals;
    fatal_signals(&signals);
    sigprocmask(SIG_BLOCK, &signals, &before);
}

// Restoring the saved mask, rather than unblocking the set, keeps blocked whatever the caller had
// already blocked.
fatal_signals_held::~fatal_signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }

} // namespace move_detail
