/*
 * Turns a source location into one path form with its line number.
 */
#include "util/source_location.h"

namespace util {

std::string FormatSourceLocation(const std::source_location& where) {
    std::string file = where.file_name();
    if (file.empty()) return {};
    for (char& c : file) {
        if (c == '\\') c = '/';
    }
    if (!file.starts_with("src/")) {
        // The last match counts, and its leading slash goes too: /a/src/b/src/c.cpp becomes
        // src/c.cpp.
        if (const auto at = file.rfind("/src/"); at != std::string::npos) file.erase(0, at + 1);
    }
    return file + ":" + std::to_string(where.line());
}

}  // namespace util
