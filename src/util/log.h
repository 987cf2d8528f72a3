// The program's three forms of console output: log line and fatal log line on
// standard error, report line on standard output. Each goes out in one write.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// "YYYY/MM/DD hh:mm:ss" in the machine's local time.
std::string FormatLocalDateTime(std::chrono::system_clock::time_point when);

// The whole text of a log line: date and time, one blank, message, line feed.
std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view message);

// Operands joined by one blank, then a line feed.
std::string FormatReportLine(std::initializer_list<std::string_view> operands);

// A log line on standard error; the run goes on.
void LogLine(std::string_view message);
// A log line for a text and an error: the text, one blank, the error's text.
void LogLine(std::string_view text, const Error& error);

// A fatal log line (the failure's text), then exit status 1 at once, with no
// clean-up. Only the command driver ends the run; steps return their failure.
[[noreturn]] void FatalLine(const Error& failure);

// A report line on standard output.
void ReportLine(std::initializer_list<std::string_view> operands);

}  // namespace util
