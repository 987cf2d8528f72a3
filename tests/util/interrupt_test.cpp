// The interrupt watch: the first request to stop is taken by the watcher
// thread, reported once with its signal, and kept; later ones change
// nothing; EndByInterrupt ends the process by the signal. Each case runs in
// a child process: the watch lasts for the process's life.
#include "util/platform/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "util/platform/platform.h"

#ifdef _WIN32
#include "util/platform/win32.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

namespace platform = util::platform;

std::atomic<int> calls{0};
std::atomic<int> reported{0};

void Note(int signal) {
    ++calls;
    reported = signal;
}

bool WaitFor(const std::atomic<int>& value, int want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (value != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return value == want;
}

#ifndef _WIN32

// As a shell starts a program in the foreground, whatever the test run
// ignores (one started in the background ignores SIGINT).
void StartedInTheForeground() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
}

// In the child: the first of two signals is reported once and kept, then
// the process ends by it. Any mismatch exits with a status that names it.
[[noreturn]] void FirstOfTwoThenEnd(int first, int second) {
    StartedInTheForeground();
    platform::WatchInterrupts(Note);
    if (platform::Interruption() != 0) platform::ExitAtOnce(10);
    ::kill(::getpid(), first);
    if (!WaitFor(reported, first) || platform::Interruption() != first) platform::ExitAtOnce(11);
    ::kill(::getpid(), second);  // taken by the watcher, changes nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (calls != 1 || reported != first || platform::Interruption() != first) platform::ExitAtOnce(12);
    // From another thread than the one that took the signal, as main does.
    platform::EndByInterrupt(platform::Interruption());
}

TEST(Interrupts, FirstSignalReportedOnceKeptAndRaisedAgainAtTheEnd) {
#ifdef IDX_UNDER_EMULATOR
    GTEST_SKIP() << "a child forked from the test, which starts a thread and is then signalled, can hang inside "
                    "qemu-user; the programs' own interrupt tests run here, these natively";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        int First;
        int Second;
    } cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.First << ", then " << c.Second);
        EXPECT_EXIT(FirstOfTwoThenEnd(c.First, c.Second), ::testing::KilledBySignal(c.First), "");
    }
}

// A signal that the process was started ignoring (nohup's SIGHUP, SIGINT in
// a shell's background job) stays ignored; the others are still watched.
[[noreturn]] void IgnoredThenWatched(int ignored, int watched) {
    StartedInTheForeground();
    ::signal(ignored, SIG_IGN);
    platform::WatchInterrupts(Note);
    ::kill(::getpid(), ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (calls != 0 || platform::Interruption() != 0) platform::ExitAtOnce(13);
    ::kill(::getpid(), watched);
    if (!WaitFor(reported, watched)) platform::ExitAtOnce(14);
    platform::EndByInterrupt(platform::Interruption());
}

TEST(Interrupts, SignalIgnoredFromTheStartStaysIgnored) {
#ifdef IDX_UNDER_EMULATOR
    GTEST_SKIP() << "a child forked from the test, which starts a thread and is then signalled, can hang inside "
                    "qemu-user; the programs' own interrupt tests run here, these natively";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(IgnoredThenWatched(SIGHUP, SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(IgnoredThenWatched(SIGINT, SIGHUP), ::testing::KilledBySignal(SIGHUP), "");
}

#else  // _WIN32

// Ctrl-C on a console of the test's own (no other process shares it): the
// handler reports it once, as SIGINT, and keeps it; the process goes on
// until EndByInterrupt, which ends it with the status of Ctrl-C. (Wine
// sends no Ctrl-Break by GenerateConsoleCtrlEvent.)
TEST(Interrupts, ConsoleCtrlCReportedOnceAsSigint) {
    ::FreeConsole();
    if (!::AllocConsole()) GTEST_SKIP() << "no console of the test's own";
    ::SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C taken even if the parent had it ignored
    platform::WatchInterrupts(Note);
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(WaitFor(reported, SIGINT));
    EXPECT_EQ(platform::Interruption(), SIGINT);
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(platform::Interruption(), SIGINT);
    EXPECT_EXIT(platform::EndByInterrupt(SIGINT), ::testing::ExitedWithCode(static_cast<int>(0xC000013AU)), "");
}

#endif  // _WIN32

}  // namespace
