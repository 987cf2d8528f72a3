// Windows implementation of the platform calls.
#include "util/platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "util/cmdline.h"

namespace util::platform {
namespace {

std::wstring Widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                          nullptr);
    return s;
}

std::string WindowsReason(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&buf), 0,
        nullptr);
    std::string text;
    if (n != 0 && buf != nullptr) {
        text = Narrow(std::wstring_view(buf, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                                 text.back() == '.')) {
            text.pop_back();
        }
    }
    if (buf != nullptr) ::LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

Error SystemError(std::string_view op, const std::string& path, DWORD code) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += WindowsReason(code);
    return Error(std::move(text));
}

}  // namespace

void WriteStream(Stream stream, std::string_view bytes) {
    HANDLE h = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        const std::wstring w = Widen(bytes);
        DWORD written = 0;
        ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> args = SplitCommandLine(Narrow(::GetCommandLineW()));
    if (args.empty()) {
        wchar_t path[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        args.push_back(Narrow(std::wstring_view(path, n)));
    }
    return args;
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return SystemError("open", path, ::GetLastError());
    char buf[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(h);
            return SystemError("read", path, code);
        }
        if (n == 0) break;
        bytes.append(buf, n);
    }
    ::CloseHandle(h);
    return {};
}

AppendOutcome AppendToFile(const std::string& path, std::string_view bytes) {
    AppendOutcome out;
    HANDLE h = ::CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        out.failedAt = AppendStage::Open;
        out.error = SystemError("open", path, ::GetLastError());
        return out;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                         nullptr) ||
            written == 0) {
            out.failedAt = AppendStage::Write;
            out.error = SystemError("write", path, ::GetLastError());
            break;
        }
        done += written;
    }
    ::CloseHandle(h);
    return out;
}

bool PathExists(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::time_t> ModificationTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
        return SystemError("stat", path, ::GetLastError());
    }
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100-ns intervals since 1601-01-01 to seconds since 1970-01-01.
    return static_cast<std::time_t>(t.QuadPart / 10000000ULL - 11644473600ULL);
}

Status RenameReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = ::GetLastError();
        return Error("rename " + from + " " + to + ": " + WindowsReason(code));
    }
    return {};
}

}  // namespace util::platform
