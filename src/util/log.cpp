/*
 * Builds the program's date-stamped log lines and blank-joined report lines and hands each to
 * platform::WriteStream as one finished string. The formatting functions only return text, while
 * the writing ones first ask whether the target stream is an interactive console. If it is,
 * outside text passes through ConsoleText before the frame is added, so the date, blanks and final
 * line feed are never escaped. A fatal line takes the ordinary log path and then ends the process.
 */
#include "util/log.h"

#include <cstdio>

#include "util/platform/platform.h"

namespace util {

std::string FormatLocalDateTime(std::chrono::system_clock::time_point when) {
    const std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(when));
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024/03.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view message) {
    std::string line = FormatLocalDateTime(when);
    // The 2 is the blank and the line feed.
    line.reserve(line.size() + message.size() + 2);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

namespace {

// The operands joined by one blank, then a line feed; each in its one-line
// console form when `console`.
std::string JoinReportLine(std::initializer_list<std::string_view> operands, bool console) {
    std::string line;
    bool first = true;
    for (std::string_view op : operands) {
        // A flag, not a test for an empty line, so an empty first operand keeps its blank: {"",
        // "b"} gives " b".
        if (!first) line += ' ';
        if (console) {
            line += ConsoleText(op, ConsoleLines::OneLine);
        } else {
            line += op;
        }
        first = false;
    }
    line += '\n';
    return line;
}

}  // namespace

std::string FormatReportLine(std::initializer_list<std::string_view> operands) {
    return JoinReportLine(operands, false);
}

std::string FormatConsoleReportLine(std::initializer_list<std::string_view> operands) {
    return JoinReportLine(operands, true);
}

std::string ConsoleSafe(platform::Stream to, std::string_view text, ConsoleLines lines) {
    if (!platform::IsInteractiveConsole(to)) return std::string(text);
    return ConsoleText(text, lines);
}

void LogLine(std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    if (platform::IsInteractiveConsole(platform::Stream::Err)) {
        platform::WriteStream(platform::Stream::Err, FormatLogLine(now, ConsoleText(message, ConsoleLines::Keep)));
        return;
    }
    platform::WriteStream(platform::Stream::Err, FormatLogLine(now, message));
}

void LogLine(std::string_view text, const Error& error) {
    std::string message(text);
    message += ' ';
    message += error.Message;
    // Joined first, so the console form is applied once, in the other overload.
    LogLine(message);
}

void FatalLine(const Error& failure) {
    LogLine(failure.Message);
    platform::ExitAtOnce(1);
}

void ReportLine(std::initializer_list<std::string_view> operands) { ReportLine(platform::Stream::Out, operands); }

void ReportLine(platform::Stream to, std::initializer_list<std::string_view> operands) {
    // One question per line; a file or a pipe takes the plain join, no walk
    // over the bytes.
    platform::WriteStream(to, JoinReportLine(operands, platform::IsInteractiveConsole(to)));
}

}  // namespace util
