// The program's three forms of console output: log line and fatal log line on
// standard error, report line on standard output. Each goes out in one write.
//
// Safe on a terminal, exact in a file: where the stream is an interactive
// console (platform::IsInteractiveConsole), the text from outside that a line
// carries (names, a server's texts) is shown in the form of util::ConsoleText,
// its control characters and bytes that are not UTF-8 as \xNN; the line's own
// frame (date, brackets, the Chinese texts, blanks, the final line feed) is
// written as it is. To a file or a pipe every byte goes out unchanged.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/platform/platform.h"
#include "util/quote.h"
#include "util/result.h"

namespace util {

// "YYYY/MM/DD hh:mm:ss" in the machine's local time.
std::string FormatLocalDateTime(std::chrono::system_clock::time_point when);

// The whole text of a log line: date and time, one blank, message, line feed.
std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view message);

// Operands joined by one blank, then a line feed.
std::string FormatReportLine(std::initializer_list<std::string_view> operands);
// The same line as an interactive console shows it: each operand in its
// one-line console form (a line feed or carriage return in a name as \x0a,
// \x0d), so that one finding is one line.
std::string FormatConsoleReportLine(std::initializer_list<std::string_view> operands);

// The text as the stream shows it: on an interactive console its form of
// ConsoleText (ConsoleLines::OneLine for a name, Keep for a message that may
// span lines); to a file or a pipe the text unchanged. For writers of other
// line forms (the statement log, the MySQL client's lines) that put an
// outside text between their own frame.
std::string ConsoleSafe(platform::Stream to, std::string_view text, ConsoleLines lines = ConsoleLines::OneLine);

// A log line on standard error; the run goes on. On a console the message is
// shown in its ConsoleText form with its line feeds kept (a message may span
// lines; a server's text in it is already in the form of PeerText).
void LogLine(std::string_view message);
// A log line for a text and an error: the text, one blank, the error's text.
void LogLine(std::string_view text, const Error& error);

// A fatal log line (the failure's text), then exit status 1 at once, with no
// clean-up. Only the command driver ends the run; steps return their failure.
[[noreturn]] void FatalLine(const Error& failure);

// A report line on standard output.
void ReportLine(std::initializer_list<std::string_view> operands);
// A report line on the given stream (the CI gate's evidence on standard
// error), with the same operands, form and console treatment.
void ReportLine(platform::Stream to, std::initializer_list<std::string_view> operands);

}  // namespace util
