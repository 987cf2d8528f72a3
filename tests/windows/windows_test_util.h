// Small Windows helpers shared by the tests of this folder.
#pragma once

#include "util/platform/win32.h"

#include <string>
#include <string_view>

namespace testsupport {

inline std::wstring Widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The directory of the running test executable, with a trailing backslash.
inline std::wstring ExeDirectory() {
    wchar_t path[4096];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, 4096);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Reads a pipe's read end until every writer has closed it.
inline std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    return bytes;
}

// A fresh empty directory under the temporary directory, removed at the end.
class TempDirectory {
public:
    TempDirectory() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        static int counter = 0;
        path_ = std::wstring(base) + L"idx-win-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempDirectory() {
        WIN32_FIND_DATAW data;
        HANDLE h = ::FindFirstFileW((path_ + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring full = path_ + L"\\" + name;
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    ::RemoveDirectoryW(full.c_str());
                } else {
                    ::DeleteFileW(full.c_str());
                }
            } while (::FindNextFileW(h, &data));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(path_.c_str());
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // A path inside the directory, in UTF-8 as the platform calls take it.
    std::string File(std::string_view name) const {
        std::wstring full = path_ + L"\\" + Widen(name);
        const int n =
            ::WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, full.data(), static_cast<int>(full.size()), s.data(), n, nullptr, nullptr);
        return s;
    }

private:
    std::wstring path_;
};

}  // namespace testsupport
