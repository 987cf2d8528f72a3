#include "index/compare.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/log.h"

namespace idx {
namespace {

// A live table with more indexes than this gets a hash map of them; for the
// others a scan of the short list is quicker.
constexpr std::size_t kScannedIndexes = 16;

}  // namespace

void CompareIndexes(const LiveIndexes& live, const TableIndexConfig& reference) {
    if (reference.IndexMap.empty() || live.empty()) return;
    // The live tables by name: a reference of many tables that are not live
    // looks each one up in this small table.
    std::unordered_map<std::string_view, const std::vector<IndexInfo>*> liveTables;
    liveTables.reserve(live.size());
    for (const auto& [table, entries] : live) liveTables.emplace(table, &entries);
    // Index name to live column list, for long lists; refilled for each table.
    std::unordered_map<std::string_view, const std::string*> CurrentIndexes;

    for (const auto& [table, referenceIndexes] : reference.IndexMap) {
        const auto found = liveTables.find(table);
        if (found == liveTables.end()) continue;
        const std::vector<IndexInfo>& entries = *found->second;
        const bool hashed = entries.size() > kScannedIndexes;
        if (hashed) {
            CurrentIndexes.clear();
            for (const IndexInfo& entry : entries) CurrentIndexes[entry.IndexName] = &entry.Columns;
        }
        // The live column list of an index; of two entries with one name,
        // the later counts.
        const auto liveColumns = [&](std::string_view index) -> const std::string* {
            if (hashed) {
                const auto it = CurrentIndexes.find(index);
                return it == CurrentIndexes.end() ? nullptr : it->second;
            }
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (entry->IndexName == index) return &entry->Columns;
            }
            return nullptr;
        };
        for (const auto& [index, columns] : referenceIndexes) {
            const std::string* current = liveColumns(index);
            if (current == nullptr) {
                util::ReportLine({"[", table, "] 索引不存在：", index});
            } else if (*current != columns) {
                util::ReportLine({"[", table, "] 索引不相同: ", *current, "=>", columns});
            }
        }
    }
}

}  // namespace idx
