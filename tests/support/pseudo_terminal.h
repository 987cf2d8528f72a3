// Pseudo-terminals for tests of what the program shows on an interactive
// console (Linux only): a terminal that isatty() recognises, set raw so that
// the bytes written to it arrive unchanged (no line feed turned into CR LF),
// and a runner that starts a program with its standard output and standard
// error each on a terminal of its own or on a pipe, and collects both.
// Header only.
#pragma once

#ifdef __linux__

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A pseudo-terminal pair: the terminal end (given to the program as a
// standard stream) and the reading end (the side a terminal emulator holds).
class PseudoTerminal {
public:
    PseudoTerminal() {
        reader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (reader_ < 0 || ::grantpt(reader_) != 0 || ::unlockpt(reader_) != 0) return;
        const char* name = ::ptsname(reader_);
        if (name == nullptr) return;
        terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0) return;
        termios raw{};
        if (::tcgetattr(terminal_, &raw) != 0) return;
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal_, TCSANOW, &raw);
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) ::close(terminal_);
        if (reader_ >= 0) ::close(reader_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ok() const { return terminal_ >= 0 && ::isatty(terminal_) == 1; }
    int Terminal() const { return terminal_; }
    int Reader() const { return reader_; }

    // What was written to the terminal and not read yet, waiting up to
    // `waitMs` for the first bytes.
    std::string Take(int waitMs = 1000) const {
        std::string bytes;
        pollfd p{reader_, POLLIN, 0};
        while (::poll(&p, 1, bytes.empty() ? waitMs : 0) > 0 && (p.revents & POLLIN) != 0) {
            char buf[4096];
            const ssize_t n = ::read(reader_, buf, sizeof buf);
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    int reader_ = -1;
    int terminal_ = -1;
};

// Points a descriptor (a standard stream of this process: 1 or 2) at another,
// such as a terminal's, for one scope.
class DescriptorSwap {
public:
    DescriptorSwap(int fd, int to) : fd_(fd), saved_(::dup(fd)) { ::dup2(to, fd); }
    ~DescriptorSwap() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    DescriptorSwap(const DescriptorSwap&) = delete;
    DescriptorSwap& operator=(const DescriptorSwap&) = delete;

private:
    int fd_;
    int saved_;
};

// Where a standard stream of the program goes.
enum class StreamTo { Terminal, Pipe };

struct TerminalRun {
    std::string Out;
    std::string Err;
    int Status = -1;  // exit status, or -1 when the program did not exit normally
    bool Ok = false;  // the terminals and pipes could be made and the program started
};

// Runs `program` with `args` in `dir`, its standard output and standard
// error each on a pseudo-terminal of its own or a pipe, both drained while it
// runs, and gives what each received and the exit status.
inline TerminalRun RunOnTerminals(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& dir, StreamTo out, StreamTo err) {
    TerminalRun run;
    struct Stream {
        StreamTo To;
        PseudoTerminal Terminal;
        int Pipe[2] = {-1, -1};
        ~Stream() {
            for (int fd : Pipe) {
                if (fd >= 0) ::close(fd);
            }
        }
        int ReadEnd() const { return To == StreamTo::Terminal ? Terminal.Reader() : Pipe[0]; }
        int WriteEnd() const { return To == StreamTo::Terminal ? Terminal.Terminal() : Pipe[1]; }
    };
    Stream streams[2];
    streams[0].To = out;
    streams[1].To = err;
    for (Stream& s : streams) {
        if (s.To == StreamTo::Terminal ? !s.Terminal.Ok() : ::pipe2(s.Pipe, O_CLOEXEC) != 0) return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(streams[0].WriteEnd(), 1);
        ::dup2(streams[1].WriteEnd(), 2);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    run.Ok = true;
    // Pipes end when the child's copies close; terminals are read until the
    // child has ended and nothing is left.
    for (Stream& s : streams) {
        if (s.To == StreamTo::Pipe) {
            ::close(s.Pipe[1]);
            s.Pipe[1] = -1;
        }
    }
    std::string* texts[2] = {&run.Out, &run.Err};
    const auto drain = [&](int waitMs) {
        pollfd p[2];
        for (int k = 0; k < 2; ++k) p[k] = {streams[k].ReadEnd(), POLLIN, 0};
        if (::poll(p, 2, waitMs) <= 0) return false;
        bool got = false;
        for (int k = 0; k < 2; ++k) {
            if ((p[k].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
            if (n > 0) {
                texts[k]->append(buf, static_cast<std::size_t>(n));
                got = true;
            } else if (streams[k].To == StreamTo::Pipe) {
                ::close(streams[k].Pipe[0]);  // every writer is gone
                streams[k].Pipe[0] = -1;
            }
        }
        return got;
    };
    int wstatus = 0;
    for (;;) {
        drain(20);
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (done < 0) return run;
    }
    while (drain(50)) {}
    if (WIFEXITED(wstatus)) run.Status = WEXITSTATUS(wstatus);
    return run;
}

}  // namespace testsupport

#endif  // __linux__
