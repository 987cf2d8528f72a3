#include "index/compare.h"

#include <initializer_list>
#include <span>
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

// Looks up the live tables for the reference's tables, taken in its order.
// While their names come in byte order (as the export writes them), the live
// tables, also in that order, are walked alongside; after the first name out
// of order, by a search of the sorted live tables.
class LiveLookup {
public:
    explicit LiveLookup(const LiveIndexes& live) : live_(live), next_(live.begin()) {}

    std::span<const IndexInfo> Find(std::string_view name) {
        if (inOrder_ && name >= last_) {
            last_ = name;
            while (next_ != live_.end() && (*next_).Name < name) ++next_;
            if (next_ != live_.end() && (*next_).Name == name) return (*next_).Entries;
            return {};
        }
        inOrder_ = false;
        const LiveIndexes::Iterator found = live_.find(name);
        return found == live_.end() ? std::span<const IndexInfo>() : (*found).Entries;
    }

private:
    const LiveIndexes& live_;
    LiveIndexes::Iterator next_;  // the first live table not before last_
    std::string_view last_;       // the last name looked up in order
    bool inOrder_ = true;
};

// Hands `take` the report line's operands for a finding.
template <class Take>
void WithOperands(const Finding& finding, Take take) {
    if (finding.What == Finding::Kind::Missing) {
        take({"[", finding.Table, "] 索引不存在：", finding.Index});
    } else {
        take({"[", finding.Table, "] 索引不相同: ", finding.LiveColumns, "=>", finding.ReferenceColumns});
    }
}

}  // namespace

std::string FindingLine(const Finding& finding) {
    std::string line;
    WithOperands(finding,
                 [&](std::initializer_list<std::string_view> operands) { line = util::FormatReportLine(operands); });
    return line;
}

void ForEachFinding(const LiveIndexes& live, const TableIndexConfig& reference,
                    const std::function<void(const Finding&)>& take) {
    if (reference.IndexMap.empty() || live.empty()) return;
    LiveLookup liveTables(live);
    // Index name to live column list, for long lists; refilled for each table.
    // NOLINTNEXTLINE(readability-identifier-naming): named as issues and reviews name it, so a search finds it
    std::unordered_map<std::string_view, const std::string_view*> CurrentIndexes;

    for (const auto& [table, referenceIndexes] : reference.IndexMap) {
        const std::span<const IndexInfo> entries = liveTables.Find(table);
        if (entries.empty()) continue;
        const bool hashed = entries.size() > kScannedIndexes;
        if (hashed) {
            CurrentIndexes.clear();
            for (const IndexInfo& entry : entries) CurrentIndexes[entry.IndexName] = &entry.Columns;
        }
        // The live column list of an index; of two entries with one name,
        // the later counts.
        const auto liveColumns = [&](std::string_view index) -> const std::string_view* {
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
            const std::string_view* current = liveColumns(index);
            if (current == nullptr) {
                take({.What = Finding::Kind::Missing,
                      .Table = table,
                      .Index = index,
                      .LiveColumns = {},
                      .ReferenceColumns = columns});
            } else if (*current != columns) {
                take({.What = Finding::Kind::Different,
                      .Table = table,
                      .Index = index,
                      .LiveColumns = *current,
                      .ReferenceColumns = columns});
            }
        }
    }
}

void CompareIndexes(const LiveIndexes& live, const TableIndexConfig& reference) {
    ForEachFinding(live, reference, [](const Finding& finding) {
        WithOperands(finding, [](std::initializer_list<std::string_view> operands) { util::ReportLine(operands); });
    });
}

}  // namespace idx
