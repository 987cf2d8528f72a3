// The few operating-system calls that differ between Windows and POSIX.
// Everything else in the program is portable C++ and calls these.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/result.h"

namespace util::platform {

enum class Stream { Out, Err };

// Writes the bytes to standard output or standard error in one call where the
// system allows it. On an interactive Windows console the UTF-8 text is shown
// as the same characters whatever the console's code page; to files and pipes
// the bytes go out unchanged. Failures are ignored.
void WriteStream(Stream stream, std::string_view bytes);

// Makes a write to a pipe that nobody reads a failed write like any other
// (ignored by WriteStream) instead of a signal that ends the process. Called
// once, first thing in main; nothing to do on Windows.
void IgnoreBrokenPipes();

// The broken-down local time of a point in time, in the machine's zone.
std::tm LocalTime(std::time_t t);

// The process's arguments as UTF-8 texts, the program's name first. On
// Windows they come from the wide command line, split by SplitCommandLine.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Reads a whole file. On failure the error names the operation, the path and
// the system's reason; the bytes read before the failure are kept in `bytes`.
Status ReadWholeFile(const std::string& path, std::string& bytes);

// Opens for appending (creating with 0644, an ordinary file on Windows),
// writes the bytes in one write, closes. Errors name the operation and path.
enum class AppendStage { Done, Open, Write };
struct AppendOutcome {
    AppendStage FailedAt = AppendStage::Done;  // Done: all bytes written
    Error Failure;                             // set when a stage failed
};
AppendOutcome AppendToFile(const std::string& path, std::string_view bytes);

// Whether the path's attributes can be read (links followed).
bool PathExists(const std::string& path);

// The last-modification time of a file, as seconds since the epoch.
Result<std::time_t> ModificationTime(const std::string& path);

// Renames a file, replacing an existing target.
Status RenameReplacing(const std::string& from, const std::string& to);

// The text of an error code from a system call (a socket operation, say). On
// Windows the common causes read as they do on POSIX systems ("Connection
// refused", "No such file or directory"), so that messages are the same on
// every system; other codes keep the system's own text, in English where the
// system has it.
std::string ErrorCodeText(const std::error_code& code);

}  // namespace util::platform
