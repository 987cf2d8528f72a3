// The export command: moves an existing index.yml aside and writes the live
// index layout to a new one, line by line.
#pragma once

#include <ctime>
#include <string>

#include "index/live_indexes.h"
#include "util/result.h"

namespace idx {

// "index.yml_YYYYMMDD_hhmmss" from a modification time, in local time.
std::string BackupName(std::time_t modified);

// The file's lines: head, then per table the table line and its index lines
// (a name too long for YAML's "key: value" form takes two lines).
std::vector<std::string> IndexFileLines(const LiveIndexes& live);

// Writes index.yml from the live layout. Returns the fatal text when the old
// file cannot be moved aside (nothing is written then) or a line cannot be
// written.
util::Status ExportIndexes(const LiveIndexes& live);

}  // namespace idx
