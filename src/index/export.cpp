/*
 * Renders the live layout as YAML and puts it in place of index.yml. EmitLines makes the lines for
 * both IndexFileLines and IndexFileText, so the two hold the same content. ExportIndexes has the
 * whole text built before the replacement starts, and words the error by the stage that failed.
 */
#include "index/export.h"

#include <cstdio>

#include "util/platform/platform.h"
#include "util/replace_file.h"
#include "util/yaml/writer.h"

namespace idx {
namespace {

constexpr const char* kIndexFile = "index.yml";

// Hands the file's lines to `take`: the head, then one table's lines at a
// time (so that the whole text need not be held twice).
template <class Take>
void EmitLines(const LiveIndexes& live, Take take) {
    std::vector<std::string> lines{"TABLE_INDEX:\n"};
    take(lines);
    for (const auto& [table, indexes] : live) {
        lines.clear();
        // No value here: the table's indexes follow as deeper-indented entries.
        util::yaml::AppendMappingEntry(lines, "  ", table, std::nullopt);
        for (const IndexInfo& index : indexes)
            util::yaml::AppendMappingEntry(lines, "    ", index.IndexName, index.Columns);
        take(lines);
    }
}

}  // namespace

std::string BackupName(std::time_t modified) {
    const std::tm tm = util::platform::LocalTime(modified);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "202403".
    std::snprintf(buf, sizeof buf, "%s_%04d%02d%02d_%02d%02d%02d", kIndexFile, tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::vector<std::string> IndexFileLines(const LiveIndexes& live) {
    std::vector<std::string> all;
    EmitLines(live, [&](std::vector<std::string>& lines) {
        // Moving leaves emptied strings behind, which EmitLines clears before the next table.
        for (std::string& line : lines) all.push_back(std::move(line));
    });
    return all;
}

std::string IndexFileText(const LiveIndexes& live) {
    // Room for every line in its plain form (a quoted name takes more).
    std::size_t size = 0;
    for (const auto& [table, indexes] : live) {
        // Two blanks, the colon and the line feed make 4; an index line has four blanks, ": " and
        // the line feed, 7. Index "i" over "a,b" takes 1 + 3 + 7 = 11 bytes.
        size += table.size() + 4;
        for (const IndexInfo& index : indexes) size += index.IndexName.size() + index.Columns.size() + 7;
    }
    std::string text;
    // The 16 covers the 13 bytes of the head line.
    text.reserve(size + 16);
    EmitLines(live, [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) text += line;
    });
    return text;
}

util::Status ExportIndexes(const LiveIndexes& live, const util::platform::FileCalls& calls) {
    const util::ReplaceOutcome out = util::ReplaceWholeFile(kIndexFile, IndexFileText(live), BackupName, calls);
    switch (out.FailedAt) {
        case util::ReplaceStage::Done: return {};
        case util::ReplaceStage::Open: return util::Failed("打开文件错误:", out.Failure);
        case util::ReplaceStage::Write: return util::Failed("写入文件错误:", out.Failure);
        case util::ReplaceStage::Backup: return util::Failed("备份index.yml失败:", out.Failure);
        case util::ReplaceStage::Rename:
        case util::ReplaceStage::SyncDirectory: return util::Failed("导出index.yml失败:", out.Failure);
        // Passed on without a prefix, so that the caller still sees the error's own kind.
        case util::ReplaceStage::Interrupted: return out.Failure;
    }
    return util::Failed("导出index.yml失败:", out.Failure);
}

}  // namespace idx
