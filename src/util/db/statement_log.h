// The database layer's own log on standard output: opening failures, failed
// statements and slow statements, each entry after "\r\n" and a date-time
// header, with ANSI colours whatever the output is. On an interactive console
// the error's text is shown in the form of util::ConsoleText (line feeds
// kept); the colours and the frame are the log's own and go out as they are.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

#include "util/result.h"

namespace db {

enum class LogLevel { Silent = 1, Error, Warn, Info };

struct StatementLogSettings {
    LogLevel Level = LogLevel::Warn;
    std::chrono::milliseconds SlowThreshold{200};
};

// The messages of the entries, colour sequences included, without the frame.
std::string FormatOpeningFailure(std::string_view location, std::string_view error);
std::string FormatErrorTrace(std::string_view location, std::string_view error, std::chrono::nanoseconds elapsed,
                             std::string_view rows, std::string_view sql);
std::string FormatSlowTrace(std::string_view location, std::chrono::milliseconds threshold,
                            std::chrono::nanoseconds elapsed, std::string_view rows, std::string_view sql);
std::string FormatInfoTrace(std::string_view location, std::chrono::nanoseconds elapsed, std::string_view rows,
                            std::string_view sql);

// The whole entry: "\r\n", "YYYY/MM/DD HH:MM:SS ", the message, and a line
// feed unless the message ends with one.
std::string FrameEntry(std::chrono::system_clock::time_point when, std::string_view message);

class StatementLogger {
public:
    explicit StatementLogger(StatementLogSettings settings = {}) : settings_(settings) {}

    // The entry for a failed opening of the database.
    void OpeningFailure(const std::source_location& where, const util::Error& error) const;

    // Traces one statement run: an error trace when it failed, else a slow
    // trace when it took longer than the threshold, else an information
    // trace (printed at level info only). `rows` is "-" when not counted.
    void Trace(const std::source_location& where, std::chrono::nanoseconds elapsed, std::string_view sql,
               std::string_view rows, const util::Error* error) const;

    const StatementLogSettings& Settings() const { return settings_; }

private:
    void Write(std::string_view message) const;
    StatementLogSettings settings_;
};

// The one process-wide statement log, shared by every run on DB.
extern const StatementLogger StatementLog;

}  // namespace db
