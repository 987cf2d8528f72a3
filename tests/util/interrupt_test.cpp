// The interrupt watch: the first request to stop is taken by the watcher
// thread, reported once with its signal, and kept; later ones change
// nothing; EndByInterrupt ends the process by the signal. Each case runs in
// a child process: the watch lasts for the process's life.
#include "util/platform/interrupt.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "util/platform/platform.h"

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

// In the child: the first of two signals is reported once and kept, then
// the process ends by it. Any mismatch exits with a status that names it.
[[noreturn]] void FirstOfTwoThenEnd(int first, int second) {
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
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(IgnoredThenWatched(SIGHUP, SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(IgnoredThenWatched(SIGINT, SIGHUP), ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace

#endif  // _WIN32
