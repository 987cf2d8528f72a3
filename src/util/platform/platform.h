// The few operating-system calls that differ between Windows and POSIX.
// Everything else in the program is portable C++ and calls these.
#pragma once

#include <chrono>
#include <cstdint>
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

// Whether the stream is an interactive console: a terminal on POSIX systems
// (isatty); on Windows a console (GetConsoleMode succeeds) or the terminal of
// a Cygwin or MSYS2 window (mintty, Git Bash), a named pipe of that runtime.
// A file, another pipe or a closed stream is not. Asked anew at each call (one system call), so that
// the answer follows the stream where a test points it elsewhere.
bool IsInteractiveConsole(Stream stream);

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

// Renames a file, replacing an existing target. On Windows the move is
// written through to the disk before the call returns.
Status RenameReplacing(const std::string& from, const std::string& to);

// This process's id (it names the export's temporary files).
unsigned long ProcessId();

// A file open for writing, made by CreateNewFile. `Handle` is the system's
// (a descriptor, or a HANDLE); `Path` names the file in error texts.
struct OpenFile {
    std::intptr_t Handle = -1;
    std::string Path;
};

// The calls of the export's whole-file write. Errors name the operation, the
// path and the system's reason ("write index.yml.tmp-42: No space left on
// device").
//
// Creates a file that must not exist yet (a symbolic link at the path counts
// as existing and is not followed), write-only, with the permission bits 0644
// less the file-creation mask; an ordinary file on Windows.
Result<OpenFile> CreateNewFile(const std::string& path);
// Writes all of the bytes.
Status WriteAll(const OpenFile& file, std::string_view bytes);
// Sets the file's last-modification time (after its last write).
Status SetModificationTime(const OpenFile& file, std::time_t modified);
// Flushes the file's data to stable storage (fsync, FlushFileBuffers).
Status SyncFile(const OpenFile& file);
// Closes the file; after a failure the handle is gone all the same.
Status CloseFile(const OpenFile& file);
// A second name for an existing file (a hard link). On POSIX systems a
// symbolic link gets a second name of its own (what it points to is not
// followed); on Windows the second name is given to what it points to.
Status LinkFile(const std::string& existing, const std::string& link);
Status RemoveFile(const std::string& path);
// Makes the renames and links done in the directory durable (fsync of the
// directory on POSIX systems; nothing to do on Windows, where each rename is
// written through).
Status SyncDirectory(const std::string& directory);

// The file calls of the export, one member a step, so that a test can make
// any one of them fail: SystemFileCalls() gives the calls above (and
// PathExists, ModificationTime, ReadWholeFile, RenameReplacing), and a test
// copies them and swaps one.
struct FileCalls {
    bool (*Exists)(const std::string& path);
    Result<std::time_t> (*ModificationTime)(const std::string& path);
    Status (*ReadWholeFile)(const std::string& path, std::string& bytes);
    Result<OpenFile> (*CreateNewFile)(const std::string& path);
    Status (*WriteAll)(const OpenFile& file, std::string_view bytes);
    Status (*SetModificationTime)(const OpenFile& file, std::time_t modified);
    Status (*SyncFile)(const OpenFile& file);
    Status (*CloseFile)(const OpenFile& file);
    Status (*LinkFile)(const std::string& existing, const std::string& link);
    Status (*RenameReplacing)(const std::string& from, const std::string& to);
    Status (*RemoveFile)(const std::string& path);
    Status (*SyncDirectory)(const std::string& directory);
};
const FileCalls& SystemFileCalls();

// Ends the process at once with this status: no destructors, no handlers of
// atexit, no flush of C streams (the program's writes are unbuffered). A
// coverage build (IDX_COVERAGE, scripts/coverage.sh) writes its counters
// first, so that a run ending here is counted.
[[noreturn]] void ExitAtOnce(int status);

// The text of an error code from a system call (a socket operation, say). On
// Windows the common causes read as they do on POSIX systems ("Connection
// refused", "No such file or directory"), so that messages are the same on
// every system; other codes keep the system's own text, in English where the
// system has it.
std::string ErrorCodeText(const std::error_code& code);

}  // namespace util::platform
