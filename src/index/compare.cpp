#include "index/compare.h"

#include <string>
#include <unordered_map>

#include "util/log.h"

namespace idx {

void CompareIndexes(const LiveIndexes& live, const TableIndexConfig& reference) {
    for (const auto& [table, referenceIndexes] : reference.IndexMap) {
        const auto liveTable = live.find(table);
        if (liveTable == live.end()) continue;

        // Index name to live column list; a name met again replaces the
        // earlier entry, so the later row counts.
        std::unordered_map<std::string_view, std::string_view> CurrentIndexes;
        for (const IndexInfo& entry : liveTable->second) {
            CurrentIndexes[entry.IndexName] = entry.Columns;
        }
        for (const auto& [index, columns] : referenceIndexes) {
            const auto current = CurrentIndexes.find(index);
            if (current == CurrentIndexes.end()) {
                util::ReportLine({"[", table, "] 索引不存在：", index});
            } else if (current->second != columns) {
                util::ReportLine({"[", table, "] 索引不相同: ", current->second, "=>", columns});
            }
        }
    }
}

}  // namespace idx
