/*
 * Turns the live layout into lines of YAML text and appends them one at a time to a file in the
 * working directory. The old file must be moved aside first, since appending would otherwise put
 * the new lines after the old ones. With no live tables, the head line alone is written.
 */
#include "index/export.h"

#include <cstdio>

#include "util/file.h"
#include "util/platform/platform.h"
#include "util/yaml/writer.h"

namespace idx {
namespace {

constexpr const char* kIndexFile = "index.yml";

// Moves an existing index.yml aside under its time-stamped name. A file that
// vanished in the meantime needs no move.
util::Status MoveOldFileAside() {
    if (!util::IsExist(kIndexFile)) return {};
    util::Result<std::time_t> modified = util::platform::ModificationTime(kIndexFile);
    if (!modified) {
        if (!util::IsExist(kIndexFile)) return {};
        return modified.takeError();
    }
    return util::platform::RenameReplacing(kIndexFile, BackupName(*modified));
}

}  // namespace

std::string BackupName(std::time_t modified) {
    const std::tm tm = util::platform::LocalTime(modified);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2024, 07:08:09 gives
    // "index.yml_20240305_070809".
    std::snprintf(buf, sizeof buf, "%s_%04d%02d%02d_%02d%02d%02d", kIndexFile, tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::vector<std::string> IndexFileLines(const LiveIndexes& live) {
    std::vector<std::string> lines;
    lines.emplace_back("TABLE_INDEX:\n");
    for (const auto& [table, indexes] : live) {
        // No value here: the table's indexes follow as a nested mapping, two blanks deeper.
        util::yaml::AppendMappingEntry(lines, "  ", table, std::nullopt);
        for (const IndexInfo& index : indexes)
            util::yaml::AppendMappingEntry(lines, "    ", index.IndexName, index.Columns);
    }
    return lines;
}

util::Status ExportIndexes(const LiveIndexes& live) {
    if (util::Status moved = MoveOldFileAside(); !moved) {
        return util::Failed("备份index.yml失败:", moved.error());
    }
    const std::vector<std::string> lines = IndexFileLines(live);
    std::size_t failed = 0;
    for (const std::string& line : lines) {
        // A failed line does not stop the loop, so the error counts all failures; the lines
        // already written stay in the file.
        if (!util::AppendFile(kIndexFile, line)) ++failed;
    }
    if (failed != 0) {
        return util::Error("导出index.yml失败:" + std::to_string(failed) + " of " + std::to_string(lines.size()) +
                           " lines could not be written");
    }
    return {};
}

}  // namespace idx
