// Windows implementation of the taken standard output.
#include "util/platform/standard_output.h"

#include "util/platform/win32.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "util/platform/platform.h"

namespace util::platform {
namespace {

Error StreamError(std::string_view op, DWORD code) {
    std::string text(op);
    text += "standard output: ";
    text += ErrorCodeText(std::error_code(static_cast<int>(code), std::system_category()));
    return Error(std::move(text));
}

}  // namespace

Result<std::intptr_t> TakeStandardOutput() {
    HANDLE own = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Read at once, since the handle calls below may change the last error; it has a meaning only
    // if GetStdHandle failed.
    const DWORD code = ::GetLastError();
    ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
    if (own == INVALID_HANDLE_VALUE) return StreamError("", code);
    // A process without a standard output gets null here, which is no failed call and sets no
    // error code, so one is named.
    if (own == nullptr) return StreamError("", ERROR_INVALID_HANDLE);
    return reinterpret_cast<std::intptr_t>(own);
}

Status WriteTakenOutput(std::intptr_t handle, std::string_view bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    DWORD mode = 0;
    // This call succeeds only for a console handle, which makes it the test for one; a file or
    // pipe gets the bytes unchanged through WriteFile below.
    if (::GetConsoleMode(h, &mode)) {
        // A console shows UTF-16 text as it is, whatever its code page.
        std::wstring text = Widen(bytes);
        std::wstring_view rest = text;
        while (!rest.empty()) {
            // Long text goes out in pieces: 20000 units as 8192, 8192 and 3616, if each call
            // writes all it is given.
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(h, rest.data(), n, &written, nullptr)) return StreamError("write ", ::GetLastError());
            if (written == 0) return StreamError("write ", ERROR_WRITE_FAULT);
            rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
        }
        return {};
    }
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so the size is capped at 1 GiB before the cast, which could
        // otherwise drop the high bits of a larger size.
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), n, &written, nullptr)) return StreamError("write ", ::GetLastError());
        if (written == 0) return StreamError("write ", ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace util::platform
