// POSIX implementation of the interrupt watch: the signals blocked, one
// thread in sigwait.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "util/platform/interrupt.h"
#include "util/platform/platform.h"

#ifdef IDX_COVERAGE
// gcc's coverage runtime: a process that dies of a signal writes no counters
// by itself.
extern "C" void __gcov_dump(void);
#endif

namespace util::platform {
namespace {

std::atomic<int> firstSignal{0};

// The signals to watch: those that the process was not started ignoring. A
// signal ignored from the start (SIGHUP under nohup, SIGINT in a background
// job of a shell without job control) is the caller's wish: it stays so.
sigset_t StopSignals(bool& any) {
    sigset_t set;
    sigemptyset(&set);
    any = false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
        any = true;
    }
    return set;
}

}  // namespace

void WatchInterrupts(void (*onInterrupt)(int signal)) {
    bool any = false;
    const sigset_t set = StopSignals(any);
    if (!any) return;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onInterrupt] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            int none = 0;
            if (firstSignal.compare_exchange_strong(none, signal)) onInterrupt(signal);
        }
    }).detach();
}

int Interruption() { return firstSignal.load(); }

void EndByInterrupt(int signal) {
#ifdef IDX_COVERAGE
    __gcov_dump();
#endif
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Raised in this thread (not sent to the process, where the watcher's
    // sigwait would take it), pending while blocked, delivered on unblocking.
    raise(signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // A signal whose default action does not end the process (none of the
    // watched ones): the status a shell gives a process killed by it.
    ExitAtOnce(128 + signal);
}

}  // namespace util::platform
