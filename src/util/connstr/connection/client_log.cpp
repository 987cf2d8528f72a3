#include "util/connstr/connection/client_log.h"

#include "util/log.h"
#include "util/platform/platform.h"

namespace connstr {

std::string ClientLogLocation(const std::source_location& where) {
    std::string file = where.file_name();
    for (char& c : file) {
        if (c == '\\') c = '/';
    }
    // The build maps the checkout path away; where it could not (compilers
    // without a prefix map), the path is cut back to the source tree.
    if (!file.starts_with("src/")) {
        if (const auto at = file.rfind("/src/"); at != std::string::npos) file.erase(0, at + 1);
    }
    return file + ":" + std::to_string(where.line());
}

std::string FormatClientLogLine(std::chrono::system_clock::time_point when,
                                const std::source_location& where, std::string_view message) {
    std::string line = "[mysql] ";
    line += util::FormatLocalDateTime(when);
    line += ' ';
    line += ClientLogLocation(where);
    line += ": ";
    line += message;
    line += '\n';
    return line;
}

void ClientLog(std::string_view message, std::source_location where) {
    util::platform::WriteStream(util::platform::Stream::Err,
                                FormatClientLogLine(std::chrono::system_clock::now(), where, message));
}

}  // namespace connstr
