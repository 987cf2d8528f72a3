// Standard output written whole when a write is cut short. A write to a
// full pipe (the reader is slower, e.g. a pager) that a signal interrupts
// after some of its bytes went out returns that count, as it does when the
// process is stopped and continued (Ctrl-Z, then fg): the rest must follow,
// or the report loses its tail without a word.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#endif

#include <string>

#include "util/platform/platform.h"

namespace {

#ifndef _WIN32
void Nothing(int) {}

// Bytes waiting in the pipe to be read.
int Waiting(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}
#endif

TEST(StreamWrite, AWriteCutShortBySignalGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX pipes and signals";
#else
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    struct sigaction handler {};
    handler.sa_handler = Nothing;
    sigemptyset(&handler.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &before), 0);
    std::fflush(stdout);
    ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);

    std::atomic<bool> finished = false;
    std::thread writer([&] {
        util::platform::WriteStream(util::platform::Stream::Out, data);
        finished = true;
    });
    // Once the pipe holds as much as it takes, the writer waits in write():
    // the signal then cuts that write short.
    int held = -1;
    for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int now = Waiting(fds[0]);
        if (now > 0 && now == held) break;
        held = now;
    }
    pthread_kill(writer.native_handle(), SIGUSR1);

    std::string got;
    char buf[1 << 16];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) == 1) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (finished) break;
    }
    writer.join();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[1]);
    close(fds[0]);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_GT(held, 0);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
#endif
}

}  // namespace
