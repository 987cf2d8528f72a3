#include "util/connstr/connection/client_log.h"

#include "util/log.h"
#include "util/platform/platform.h"
#include "util/source_location.h"

namespace connstr {

std::string FormatClientLogLine(std::chrono::system_clock::time_point when, const std::source_location& where,
                                std::string_view message) {
    std::string line = "[mysql] ";
    line += util::FormatLocalDateTime(when);
    line += ' ';
    line += util::FormatSourceLocation(where);
    line += ": ";
    line += message;
    line += '\n';
    return line;
}

void ClientLog(std::string_view message, std::source_location where) {
    // On a console the message (which may quote the server) in its
    // ConsoleText form; to a file or a pipe as it is.
    const std::string shown = util::ConsoleSafe(util::platform::Stream::Err, message, util::ConsoleLines::Keep);
    util::platform::WriteStream(util::platform::Stream::Err,
                                FormatClientLogLine(std::chrono::system_clock::now(), where, shown));
}

}  // namespace connstr
