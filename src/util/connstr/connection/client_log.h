// ClientLog: the MySQL client's diagnostic lines on standard error,
//   "[mysql] YYYY/MM/DD hh:mm:ss src/<file>.cpp:<line>: <message>\n"
// in local time, each line written whole in one write. Messages never carry
// the password. On an interactive console the message is shown in the form of
// util::ConsoleText (line feeds kept); to a file or a pipe byte for byte.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

namespace connstr {

// The whole line for a message logged at `when` by the statement at `where`.
std::string FormatClientLogLine(std::chrono::system_clock::time_point when, const std::source_location& where,
                                std::string_view message);

// Writes one line to standard error, located at the caller's statement.
void ClientLog(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace connstr
