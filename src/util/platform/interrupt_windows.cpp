// Windows implementation of the interrupt watch: the console's control
// handler, which the system runs on a thread of its own.
#include <atomic>
#include <csignal>

#include "util/platform/interrupt.h"
#include "util/platform/platform.h"
#include "util/platform/win32.h"

namespace util::platform {
namespace {

// The status of a console program ended by Ctrl-C or the console's close.
constexpr DWORD kControlCExit = 0xC000013A;

std::atomic<int> firstSignal{0};
void (*onInterruptCall)(int) = nullptr;

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return SIGTERM;  // close, logoff, shutdown
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = SignalOf(event);
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal)) onInterruptCall(signal);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the clean-up ends the process
    // The system ends the process when this returns: wait for the clean-up,
    // whose EndByInterrupt ends it first.
    for (;;) ::Sleep(INFINITE);
}

}  // namespace

void WatchInterrupts(void (*onInterrupt)(int signal)) {
    onInterruptCall = onInterrupt;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Interruption() { return firstSignal.load(); }

void EndByInterrupt(int) { ExitAtOnce(static_cast<int>(kControlCExit)); }

}  // namespace util::platform
