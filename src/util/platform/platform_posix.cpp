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

// `err` comes in as a value because string work and later calls may change errno; callers that
// build a joined path or close a descriptor first save it beforehand. With "open", "a.yml" and
// ENOENT the text is "open a.yml: No such file or directory".
Error SystemError(std::string_view op, const std::string& path, int err) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += std::strerror(err);
    return Error(std::move(text));
}

// The handle was widened from an int descriptor when the file was opened, so narrowing it back
// loses nothing.
int Descriptor(const OpenFile& file) { return static_cast<int>(file.Handle); }

}  // namespace

void WriteStream(Stream stream, std::string_view bytes) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
    // remaining 6.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // Interrupted by a signal before any byte was taken, so the same bytes are offered again.
        // This test must come before the next one, which would give up.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // failed writes are ignored
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool IsInteractiveConsole(Stream stream) {
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// With the signal ignored, such a write returns -1 with EPIPE, which WriteStream drops and
// WriteAll returns as an error.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::tm LocalTime(std::time_t t) {
    // localtime_r fills this local structure, not the buffer that localtime shares between
    // threads.
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", path, errno);
    struct stat st {};
    // The size is only a hint to save reallocations. The loop below reads until the end, so a
    // pipe, or a file that grows meanwhile, is still taken whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            const int err = errno;
            ::close(fd);
            return SystemError("read", path, err);
        }
        // Zero bytes read means the end of the file.
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

AppendOutcome AppendToFile(const std::string& path, std::string_view bytes) {
    AppendOutcome out;
    // O_APPEND moves to the current end at each write, so bytes added by another process in the
    // meantime are not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.FailedAt = AppendStage::Open;
        out.Failure = SystemError("open", path, errno);
        return out;
    }
    // The OpenFile only lends the descriptor to WriteAll and has no destructor that closes it, so
    // the close below runs on success and failure alike. Bytes written before a failure stay in
    // the file.
    if (Status written = WriteAll(OpenFile{fd, path}, bytes); !written) {
        out.FailedAt = AppendStage::Write;
        out.Failure = written.takeError();
    }
    ::close(fd);
    return out;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing here, although
    // CreateNewFile would still refuse its path.
    return ::stat(path.c_str(), &st) == 0;
}

Result<std::time_t> ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
    // Whole seconds only; the fraction is dropped.
    return st.st_mtime;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
    // The target's name is switched in one step, so other processes find either the old file or
    // the new one. Both paths must lie on the same file system, else the call fails with EXDEV.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return SystemError("rename", from + " " + to, err);
    }
    return {};
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

Result<OpenFile> CreateNewFile(const std::string& path) {
    // O_EXCL: a file or a link already at the path fails the call, and a
    // link there is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return SystemError("open", path, errno);
    // From here the caller owns the descriptor and must pass it to CloseFile.
    return OpenFile{fd, path};
}

Status WriteAll(const OpenFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(Descriptor(file), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so EIO stands in to give the error a reason.
        if (n <= 0) return SystemError("write", file.Path, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status SetModificationTime(const OpenFile& file, std::time_t modified) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, with zero nanoseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    if (::futimens(Descriptor(file), times) != 0) return SystemError("utimens", file.Path, errno);
    return {};
}

Status SyncFile(const OpenFile& file) {
    if (::fsync(Descriptor(file)) != 0) return SystemError("fsync", file.Path, errno);
    return {};
}

Status CloseFile(const OpenFile& file) {
    // Not repeated on EINTR: the descriptor is released whatever close says.
    if (::close(Descriptor(file)) != 0) return SystemError("close", file.Path, errno);
    return {};
}

Status LinkFile(const std::string& existing, const std::string& link) {
    // Flags 0: a symbolic link gets a second name itself, not its target.
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) != 0) {
        const int err = errno;
        return SystemError("link", existing + " " + link, err);
    }
    return {};
}

Status RemoveFile(const std::string& path) {
    // unlink takes away the name, and for a symbolic link that is the link itself, not its target.
    if (::unlink(path.c_str()) != 0) return SystemError("remove", path, errno);
    return {};
}

Status SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", directory, errno);
    // Holds the fsync failure past the close, so the descriptor is released on both outcomes
    // before the error is built.
    int err = 0;
    // EINVAL: a file system that cannot sync a directory; nothing to do there.
    if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
    ::close(fd);
    if (err != 0) return SystemError("fsync", directory, err);
    return {};
}

std::string ErrorCodeText(const std::error_code& code) { return code.message(); }

}  // namespace util::platform
