// POSIX implementation of the platform calls.
#include "util/platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace util::platform {
namespace {

// Gives texts such as "open a.txt: No such file or directory". The code comes in as a parameter
// because later calls may overwrite errno.
Error SystemError(std::string_view op, const std::string& path, int err) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += std::strerror(err);
    return Error(std::move(text));
}

}  // namespace

void WriteStream(Stream stream, std::string_view bytes) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    // One write may take only part of the bytes, so the rest is offered again until nothing is
    // left.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // failed writes are ignored
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// With the signal ignored, write returns -1 with EPIPE, which WriteStream drops like other
// failures.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::tm LocalTime(std::time_t t) {
    // localtime_r fills this local struct, not the static one localtime shares between threads.
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // The range stops before the null pointer that ends argv, from which no string can be built.
    return std::vector<std::string>(argv, argv + argc);
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", path, errno);
    struct stat st {};
    // The size only saves reallocations; the loop below reads to the real end, so a file that
    // grows or reports size 0 is still read whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close may change errno.
            const int err = errno;
            ::close(fd);
            return SystemError("read", path, err);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

AppendOutcome AppendToFile(const std::string& path, std::string_view bytes) {
    AppendOutcome out;
    // O_APPEND puts each write at the current end of the file, even if another process has
    // appended meanwhile. The process's umask can narrow 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.FailedAt = AppendStage::Open;
        out.Failure = SystemError("open", path, errno);
        return out;
    }
    std::size_t done = 0;
    // An empty text skips the loop: the file is still created and the outcome is Done.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.FailedAt = AppendStage::Write;
            // A write that returns 0 sets no errno, so EIO takes its place.
            out.Failure = SystemError("write", path, n < 0 ? errno : EIO);
            // Leaves the loop rather than the function, so that the descriptor is closed below.
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return out;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

Result<std::time_t> ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
    return st.st_mtime;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // Kept before the message is built, as its allocations may change errno.
        const int err = errno;
        return Error("rename " + from + " " + to + ": " + std::strerror(err));
    }
    return {};
}

std::string ErrorCodeText(const std::error_code& code) { return code.message(); }

}  // namespace util::platform
