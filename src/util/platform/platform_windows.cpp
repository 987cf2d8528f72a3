// Windows implementation of the platform calls.
#include "util/platform/platform.h"

#include "util/platform/win32.h"

#include <algorithm>
#include <cstdint>

#include "util/platform/command_line.h"

namespace util::platform {
namespace {

std::string Narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// The POSIX wording of the common Windows error codes: the file codes as the
// C runtime maps them to errno values, the socket and name-lookup codes as
// their POSIX counterparts, each in the GNU C library's words.
const char* PosixWording(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NO_MORE_FILES:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_DRIVE_LOCKED:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED:
        case WSAEACCES: return "Permission denied";
        case ERROR_TOO_MANY_OPEN_FILES:
        case WSAEMFILE: return "Too many open files";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA: return "Cannot allocate memory";
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_TARGET_HANDLE:
        case WSAEBADF: return "Bad file descriptor";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return "File exists";
        case ERROR_NOT_SAME_DEVICE: return "Invalid cross-device link";
        case ERROR_DIR_NOT_EMPTY: return "Directory not empty";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "No space left on device";
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return "Broken pipe";
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_ACCESS:
        case ERROR_INVALID_DATA:
        case ERROR_NEGATIVE_SEEK:
        case WSAEINVAL: return "Invalid argument";
        case ERROR_OPERATION_ABORTED: return "Operation aborted.";  // as the networking library says it
        case ERROR_SEM_TIMEOUT:
        case WSAETIMEDOUT: return "Connection timed out";
        case ERROR_CONNECTION_REFUSED:
        case WSAECONNREFUSED: return "Connection refused";
        case ERROR_NETNAME_DELETED:
        case WSAECONNRESET: return "Connection reset by peer";
        case ERROR_CONNECTION_ABORTED:
        case WSAECONNABORTED: return "Software caused connection abort";
        case ERROR_HOST_UNREACHABLE:
        case WSAEHOSTUNREACH: return "No route to host";
        case ERROR_NETWORK_UNREACHABLE:
        case WSAENETUNREACH: return "Network is unreachable";
        case WSAENETDOWN: return "Network is down";
        case WSAENETRESET: return "Network dropped connection on reset";
        case WSAEHOSTDOWN: return "Host is down";
        case WSAEADDRINUSE: return "Address already in use";
        case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
        case WSAEAFNOSUPPORT: return "Address family not supported by protocol";
        case WSAEPROTONOSUPPORT: return "Protocol not supported";
        case WSAESOCKTNOSUPPORT: return "Socket type not supported";
        case WSAEOPNOTSUPP: return "Operation not supported";
        case WSAENOTCONN: return "Transport endpoint is not connected";
        case WSAESHUTDOWN: return "Cannot send after transport endpoint shutdown";
        case WSAENOBUFS: return "No buffer space available";
        case WSAEWOULDBLOCK: return "Resource temporarily unavailable";
        case WSAEINPROGRESS: return "Operation now in progress";
        case WSAEALREADY: return "Operation already in progress";
        case WSAEMSGSIZE: return "Message too long";
        case WSAEINTR: return "Interrupted system call";
        // Name look-ups, as the networking library words them on POSIX.
        case WSAHOST_NOT_FOUND: return "Host not found (authoritative)";
        case WSATRY_AGAIN: return "Host not found (non-authoritative), try again later";
        case WSANO_RECOVERY: return "A non-recoverable error occurred during database lookup";
        case WSANO_DATA: return "The query is valid, but it does not have associated data";
        case WSATYPE_NOT_FOUND: return "Service not found";
        default: return nullptr;
    }
}

// The system's text for an error code: the POSIX wording for the common
// causes, else the system's own text, in English where the system has it,
// else in the user's language.
std::string WindowsReason(DWORD code) {
    if (const char* wording = PosixWording(code)) return wording;
    const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
    std::string text;
    for (DWORD language : languages) {
        wchar_t* buf = nullptr;
        const DWORD n = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            language, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
        if (n != 0 && buf != nullptr) text = Narrow(std::wstring_view(buf, n));
        if (buf != nullptr) ::LocalFree(buf);
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
        if (!text.empty()) return text;
    }
    return "error " + std::to_string(code);
}

Error SystemError(std::string_view op, const std::string& path, DWORD code) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += WindowsReason(code);
    return Error(std::move(text));
}

// A handle for reading the attributes of what the path names, symbolic links
// and junctions followed (FILE_FLAG_BACKUP_SEMANTICS: directories too).
HANDLE OpenForAttributes(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE FileHandle(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.Handle); }

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns

std::time_t FromFileTime(const FILETIME& ft) {
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<std::time_t>(static_cast<std::int64_t>(t.QuadPart / kTicksPerSecond) - kSecondsFrom1601To1970);
}

bool ToFileTime(std::time_t seconds, FILETIME& ft) {
    const std::int64_t s = static_cast<std::int64_t>(seconds) + kSecondsFrom1601To1970;
    // FileTimeToSystemTime takes values up to the year 30827.
    if (s < 0 || s > 910692730085) return false;
    ULARGE_INTEGER t;
    t.QuadPart = static_cast<std::uint64_t>(s) * kTicksPerSecond;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    return true;
}

// Writes UTF-16 text to a console in pieces the console takes in one call,
// never splitting a surrogate pair.
void WriteConsole(HANDLE h, std::wstring_view text) {
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), kPiece);
        if (n < text.size() && n > 1 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
        DWORD written = 0;
        if (!::WriteConsoleW(h, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
}

// Whether the handle is the terminal of a Cygwin or MSYS2 window (mintty,
// the Git Bash window): not a console but a named pipe of that runtime,
// \cygwin-<key>-pty<N>-to-master or \msys-<key>-pty<N>-to-master (with
// -nat after it for programs of other runtimes, on newer versions). The
// window shows escape sequences as a terminal does. A pipe of a shell's
// pipeline or a command substitution bears another name.
bool IsCygwinTerminal(HANDLE h) {
    if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
    struct {
        FILE_NAME_INFO Info;
        wchar_t More[MAX_PATH];
    } name{};
    if (!::GetFileInformationByHandleEx(h, FileNameInfo, &name, sizeof name)) return false;
    const std::wstring_view text(name.Info.FileName, name.Info.FileNameLength / sizeof(wchar_t));
    const bool runtime = text.starts_with(L"\\cygwin-") || text.starts_with(L"\\msys-");
    const std::size_t pty = text.find(L"-pty");
    return runtime && pty != std::wstring_view::npos && text.find(L"-to-master", pty) != std::wstring_view::npos;
}

}  // namespace

void IgnoreBrokenPipes() {}  // a write to a closed pipe fails with an error here

void WriteStream(Stream stream, std::string_view bytes) {
    HANDLE h = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        // A console shows UTF-16 text as it is, whatever its code page.
        WriteConsole(h, Widen(bytes));
        return;
    }
    // A file or a pipe gets the UTF-8 bytes unchanged.
    while (!bytes.empty()) {
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), n, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

bool IsInteractiveConsole(Stream stream) {
    HANDLE h = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return ::GetConsoleMode(h, &mode) != 0 || IsCygwinTerminal(h);
}

std::tm LocalTime(std::time_t t) {
    // The machine's zone, with the daylight-saving rules of that year. The
    // C runtime's localtime would instead follow a TZ variable, which shells
    // ported from POSIX set to names it cannot read.
    std::tm tm{};
    FILETIME ft;
    SYSTEMTIME utc;
    SYSTEMTIME local;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    TIME_ZONE_INFORMATION rules{};
    if (!ToFileTime(t, ft) || !::FileTimeToSystemTime(&ft, &utc) ||
        ::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
        !::GetTimeZoneInformationForYear(utc.wYear, &zone, &rules) ||
        !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) {
        ::localtime_s(&tm, &t);
        return tm;
    }
    static constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int year = local.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    tm.tm_year = year - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    tm.tm_wday = local.wDayOfWeek;
    tm.tm_yday = kDaysBeforeMonth[tm.tm_mon] + (leap && tm.tm_mon > 1 ? 1 : 0) + tm.tm_mday - 1;
    tm.tm_isdst = -1;  // not told by the conversion
    return tm;
}

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> args = SplitCommandLine(Narrow(::GetCommandLineW()));
    if (args.empty()) {
        // An empty command line: the program's name alone.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        args.push_back(Narrow(path));
    }
    return args;
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    // Append-only access: every write lands at the end of the file. A new
    // file gets ordinary attributes (not read-only) and the directory's
    // inherited permissions.
    HANDLE h =
        ::CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        out.FailedAt = AppendStage::Open;
        out.Failure = SystemError("open", path, ::GetLastError());
        return out;
    }
    if (Status written = WriteAll(OpenFile{reinterpret_cast<std::intptr_t>(h), path}, bytes); !written) {
        out.FailedAt = AppendStage::Write;
        out.Failure = written.takeError();
    }
    ::CloseHandle(h);
    return out;
}

bool PathExists(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // A link: what it points to must exist.
    HANDLE h = OpenForAttributes(wide);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

Result<std::time_t> ModificationTime(const std::string& path) {
    const std::wstring wide = Widen(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return SystemError("stat", path, ::GetLastError());
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return FromFileTime(data.ftLastWriteTime);
    }
    // A link: the time of what it points to.
    HANDLE h = OpenForAttributes(wide);
    if (h == INVALID_HANDLE_VALUE) return SystemError("stat", path, ::GetLastError());
    FILETIME written{};
    const bool ok = ::GetFileTime(h, nullptr, nullptr, &written) != 0;
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    if (!ok) return SystemError("stat", path, code);
    return FromFileTime(written);
}

Status RenameReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        return SystemError("rename", from + " " + to, code);
    }
    return {};
}

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

Result<OpenFile> CreateNewFile(const std::string& path) {
    // CREATE_NEW: a file or a link already at the path fails the call. An
    // ordinary file (not read-only), with the directory's inherited
    // permissions.
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return SystemError("open", path, ::GetLastError());
    return OpenFile{reinterpret_cast<std::intptr_t>(h), path};
}

Status WriteAll(const OpenFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(FileHandle(file), bytes.data(), n, &written, nullptr) || written == 0) {
            const DWORD code = ::GetLastError();
            return SystemError("write", file.Path, code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
        }
        bytes.remove_prefix(written);
    }
    return {};
}

Status SetModificationTime(const OpenFile& file, std::time_t modified) {
    FILETIME ft;
    if (!ToFileTime(modified, ft)) return SystemError("utimens", file.Path, ERROR_INVALID_PARAMETER);
    if (!::SetFileTime(FileHandle(file), nullptr, nullptr, &ft)) {
        return SystemError("utimens", file.Path, ::GetLastError());
    }
    return {};
}

Status SyncFile(const OpenFile& file) {
    if (!::FlushFileBuffers(FileHandle(file))) return SystemError("fsync", file.Path, ::GetLastError());
    return {};
}

Status CloseFile(const OpenFile& file) {
    if (!::CloseHandle(FileHandle(file))) return SystemError("close", file.Path, ::GetLastError());
    return {};
}

Status LinkFile(const std::string& existing, const std::string& link) {
    if (!::CreateHardLinkW(Widen(link).c_str(), Widen(existing).c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        return SystemError("link", existing + " " + link, code);
    }
    return {};
}

Status RemoveFile(const std::string& path) {
    if (!::DeleteFileW(Widen(path).c_str())) return SystemError("remove", path, ::GetLastError());
    return {};
}

// Each rename is written through (MOVEFILE_WRITE_THROUGH): nothing is left
// to flush in the directory.
Status SyncDirectory(const std::string&) { return {}; }

std::string ErrorCodeText(const std::error_code& code) {
    // System codes (Windows and Winsock error numbers) as the calls above
    // word them; the networking library's own categories (end of file, TLS)
    // read the same everywhere.
    const std::string_view category = code.category().name();
    if (code && (category == "system" || category == "asio.system")) {
        return WindowsReason(static_cast<DWORD>(code.value()));
    }
    return code.message();
}

}  // namespace util::platform
