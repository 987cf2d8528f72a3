#include "index/live_indexes.h"

#include <algorithm>

namespace idx {

LiveIndexes::Table LiveIndexes::Iterator::operator*() const {
    const Run& run = live_->tables_[at_];
    return {live_->entries_[run.First].TableName,
            std::span<const IndexInfo>(live_->entries_).subspan(run.First, run.Count)};
}

LiveIndexes::Iterator LiveIndexes::find(std::string_view name) const {
    const auto it = std::lower_bound(tables_.begin(), tables_.end(), name, [this](const Run& run, std::string_view n) {
        return std::string_view(entries_[run.First].TableName) < n;
    });
    if (it == tables_.end() || entries_[it->First].TableName != name) return end();
    return {this, static_cast<std::size_t>(it - tables_.begin())};
}

LiveIndexes BuildLiveIndexes(std::vector<IndexInfo> snapshot) {
    using Run = LiveIndexes::Run;
    LiveIndexes live;
    // The runs of rows of one table, in row order.
    std::vector<Run> runs;
    for (std::size_t first = 0, end = 0; first < snapshot.size(); first = end) {
        end = first + 1;
        while (end < snapshot.size() && snapshot[end].TableName == snapshot[first].TableName) ++end;
        runs.push_back({first, end - first});
    }
    // By name; runs of one name keep their order.
    const auto name = [&snapshot](const Run& run) -> const std::string& { return snapshot[run.First].TableName; };
    const auto byName = [&name](const Run& a, const Run& b) { return name(a) < name(b); };
    if (!std::is_sorted(runs.begin(), runs.end(), byName)) std::stable_sort(runs.begin(), runs.end(), byName);
    bool apart = false;  // a table whose rows do not come together
    for (std::size_t i = 1; i < runs.size() && !apart; ++i) apart = name(runs[i - 1]) == name(runs[i]);
    if (!apart) {
        live.entries_ = std::move(snapshot);
        live.tables_ = std::move(runs);
        return live;
    }
    // Such a table's rows are brought together, in row order.
    std::vector<bool> newTable(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) newTable[i] = i == 0 || name(runs[i - 1]) != name(runs[i]);
    live.entries_.reserve(snapshot.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (newTable[i]) live.tables_.push_back({live.entries_.size(), 0});
        for (std::size_t k = 0; k < runs[i].Count; ++k) live.entries_.push_back(std::move(snapshot[runs[i].First + k]));
        live.tables_.back().Count += runs[i].Count;
    }
    return live;
}

}  // namespace idx
