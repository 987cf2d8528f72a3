// Captures what the process writes to one of its standard streams (by file
// descriptor, so writes that bypass the C and C++ streams are caught too)
// while a CaptureOutput lives, and reads log lines back without their times.
// Header only: a test folder uses it without linking the common test library.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testsupport {

namespace capture_detail {
#ifdef _WIN32
inline int Dup(int fd) { return ::_dup(fd); }
inline int Dup2(int from, int to) { return ::_dup2(from, to); }
inline int Close(int fd) { return ::_close(fd); }
inline int OpenForWriting(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
#else
inline int Dup(int fd) { return ::dup(fd); }
inline int Dup2(int from, int to) { return ::dup2(from, to); }
inline int Close(int fd) { return ::close(fd); }
inline int OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
#endif
}  // namespace capture_detail

class CaptureOutput {
public:
    static constexpr int kStdout = 1;
    static constexpr int kStderr = 2;

    // Starts capturing file descriptor `fd` (standard error by default).
    explicit CaptureOutput(int fd = kStderr) : fd_(fd) {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("idxcheck-capture-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                 "-" + std::to_string(counter++));
        Flush();
        const int file = capture_detail::OpenForWriting(path_.string());
        if (file < 0) {
            ADD_FAILURE() << "cannot create " << path_;
            return;
        }
        saved_ = capture_detail::Dup(fd_);
        capture_detail::Dup2(file, fd_);
        capture_detail::Close(file);
    }

    ~CaptureOutput() {
        Stop();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // Ends the capture (once) and returns everything written meanwhile.
    std::string Stop() {
        if (saved_ >= 0) {
            Flush();
            capture_detail::Dup2(saved_, fd_);
            capture_detail::Close(saved_);
            saved_ = -1;
            std::ifstream in(path_, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            text_ = text.str();
        }
        return text_;
    }

private:
    void Flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }

    int fd_;
    int saved_ = -1;
    std::filesystem::path path_;
    std::string text_;
};

// Log lines with the leading "YYYY/MM/DD hh:mm:ss " taken off each of them.
// A line that does not start with a date and time (the continuation of a
// message that spans lines) is kept whole. Fails the test when a line that
// should start a log line does not.
inline std::string WithoutLogTimes(std::string_view text) {
    constexpr std::string_view kPattern = "dddd/dd/dd dd:dd:dd ";
    const auto startsLogLine = [&](std::string_view line) {
        if (line.size() < kPattern.size()) return false;
        for (std::size_t i = 0; i < kPattern.size(); ++i) {
            const char c = line[i];
            if (kPattern[i] == 'd' ? (c < '0' || c > '9') : c != kPattern[i]) return false;
        }
        return true;
    };
    std::string out;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t len = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(0, len);
        if (startsLogLine(line)) {
            line.remove_prefix(kPattern.size());
        } else if (first) {
            ADD_FAILURE() << "output does not begin with a date and time: " << text;
        }
        out += line;
        text.remove_prefix(len);
        first = false;
    }
    return out;
}

}  // namespace testsupport
