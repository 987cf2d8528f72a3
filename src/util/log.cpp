#include "util/log.h"

#include <cstdio>

#include "util/platform/platform.h"

namespace util {

std::string FormatLocalDateTime(std::chrono::system_clock::time_point when) {
    const std::tm tm = platform::LocalTime(std::chrono::system_clock::to_time_t(when));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view message) {
    std::string line = FormatLocalDateTime(when);
    line.reserve(line.size() + message.size() + 2);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

std::string FormatReportLine(std::initializer_list<std::string_view> operands) {
    std::string line;
    bool first = true;
    for (std::string_view op : operands) {
        if (!first) line += ' ';
        line += op;
        first = false;
    }
    line += '\n';
    return line;
}

void LogLine(std::string_view message) {
    platform::WriteStream(platform::Stream::Err, FormatLogLine(std::chrono::system_clock::now(), message));
}

void LogLine(std::string_view text, const Error& error) {
    std::string message(text);
    message += ' ';
    message += error.Message;
    LogLine(message);
}

void FatalLine(const Error& failure) {
    LogLine(failure.Message);
    platform::ExitAtOnce(1);
}

void ReportLine(std::initializer_list<std::string_view> operands) {
    platform::WriteStream(platform::Stream::Out, FormatReportLine(operands));
}

}  // namespace util
