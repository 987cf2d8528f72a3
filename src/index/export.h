// The export command: writes the live index layout to index.yml as a whole
// new file, keeping the old one under its backup name.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "index/live_indexes.h"
#include "util/platform/platform.h"
#include "util/result.h"

namespace idx {

// "index.yml_YYYYMMDD_hhmmss" from a modification time, in local time.
std::string BackupName(std::time_t modified);

// The file's lines: head, then per table the table line and its index lines
// (a name too long for YAML's "key: value" form takes two lines).
std::vector<std::string> IndexFileLines(const LiveIndexes& live);

// The whole text of the file: the lines, one after the other.
std::string IndexFileText(const LiveIndexes& live);

// Writes index.yml from the live layout as one whole file: written beside it
// under a temporary name, then moved into place after the old file got its
// backup name (util::ReplaceWholeFile), so that index.yml is never cut.
// Returns the fatal text when a step fails ("打开文件错误:", "写入文件错误:",
// "备份index.yml失败:" or "导出index.yml失败:" and the file system's error);
// index.yml and its backups are then as they were. So they are after a
// request to stop seen before the last rename: the error is then
// "interrupted" (kind Canceled), for the caller to end the run by the
// signal. `calls` are the file
// calls, the system's unless a test makes one of them fail.
util::Status ExportIndexes(const LiveIndexes& live,
                           const util::platform::FileCalls& calls = util::platform::SystemFileCalls());

}  // namespace idx
