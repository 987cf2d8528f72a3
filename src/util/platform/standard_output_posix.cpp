// POSIX implementation of the taken standard output.
#include "util/platform/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace util::platform {
namespace {

// The op text brings its own trailing space, so "" yields "standard output: ..." and "write "
// yields "write standard output: ...".
Error StreamError(std::string_view op, int err) {
    std::string text(op);
    text += "standard output: ";
    text += std::strerror(err);
    return Error(std::move(text));
}

}  // namespace

Result<std::intptr_t> TakeStandardOutput() {
    // A copy above the standard three, not inherited by a child.
    const int own = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // Saved before dup2, which may set errno itself. That call runs even when the copy failed.
    const int err = errno;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (own < 0) return StreamError("", err);
    return static_cast<std::intptr_t>(own);
}

Status WriteTakenOutput(std::intptr_t handle, std::string_view bytes) {
    const int fd = static_cast<int>(handle);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return StreamError("write ", errno);
        if (n == 0) return StreamError("write ", EIO);
        // A write may take only part of the bytes: of 10 with n = 4, the next turn writes the last
        // 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace util::platform
