// Replaces a file by a whole new one, keeping the old one under a backup
// name, so that at every moment the path names a whole file: the old or the
// new.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "util/platform/platform.h"
#include "util/result.h"

namespace util {

// The step at which a replacement failed.
enum class ReplaceStage {
    Done,           // the new file is in place
    Open,           // the temporary file could not be created
    Write,          // ... written, flushed to the disk or closed
    Backup,         // the old file could not be kept under its backup name
    Rename,         // the new file could not be moved into place
    SyncDirectory,  // in place, but the directory could not be flushed
    Interrupted,    // a request to stop came before the last rename
};

struct ReplaceOutcome {
    ReplaceStage FailedAt = ReplaceStage::Done;
    Error Failure;  // set when a step failed
};

// Writes `bytes` to "<path>.tmp-<process id>" beside the file (0644 less the
// file-creation mask; an ordinary file on Windows) and flushes it to the
// disk; then, when something exists at `path`, gives that file the second
// name backupName(its modification time) (a file of that name is replaced),
// and last renames the new file over `path` and flushes the directory.
//
// When a step up to the last rename fails, `path` and the backups are as
// they were (but for a file that already had the backup name: the backup
// has replaced it) and the temporary files are gone. So they are when a
// request to stop (platform::Interruption(), interrupt.h) is seen between
// the steps before the last rename: the outcome is then Interrupted, with
// the error "interrupted" of kind Canceled. After the last rename the new
// file stays, whatever comes. A process killed at
// any moment leaves at `path` the old file or the new one, each whole, and
// at most temporary files whose names end in ".tmp-<process id>". After a
// failure to flush the directory the new file is in place (it may not
// outlive a crash): the outcome says so.
ReplaceOutcome ReplaceWholeFile(const std::string& path, std::string_view bytes,
                                const std::function<std::string(std::time_t)>& backupName,
                                const platform::FileCalls& calls = platform::SystemFileCalls());

}  // namespace util
