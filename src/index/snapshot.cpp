#include "index/snapshot.h"

#include <algorithm>

namespace idx {

std::vector<IndexInfo>& Snapshot::BlockFor(std::size_t count) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < count) {
        blocks_.emplace_back().reserve(std::max(count, kEntriesPerBlock));
    }
    return blocks_.back();
}

void Snapshot::AppendKept(const IndexInfo& entry) {
    ++size_;
    if (!runs_.empty() && runs_.back().Name() == entry.TableName) {
        Run& run = runs_.back();
        if (blocks_.back().size() == blocks_.back().capacity()) {
            // The run moves on to a new block whole (a run that fills a
            // block gets one twice its size), so that it stays one span.
            const std::size_t old = blocks_.size() - 1;
            std::vector<IndexInfo>& block = BlockFor(2 * run.Count + 1);
            block.insert(block.end(), run.First, run.First + run.Count);
            blocks_[old].resize(blocks_[old].size() - run.Count);
            run.First = block.data();
        }
        blocks_.back().push_back(entry);
        ++run.Count;
        return;
    }
    std::vector<IndexInfo>& block = BlockFor(1);
    block.push_back(entry);
    runs_.push_back({&block.back(), 1});
}

void Snapshot::GroupByTable() {
    // By name; runs of one name keep their order.
    const auto byName = [](const Run& a, const Run& b) { return a.Name() < b.Name(); };
    if (!std::is_sorted(runs_.begin(), runs_.end(), byName)) std::stable_sort(runs_.begin(), runs_.end(), byName);
    // A table whose rows do not come together: its runs, in row order, are
    // brought together in a block of their own.
    std::size_t kept = 0;
    for (std::size_t first = 0, end = 0; first < runs_.size(); first = end) {
        std::size_t count = runs_[first].Count;
        for (end = first + 1; end < runs_.size() && runs_[end].Name() == runs_[first].Name(); ++end) {
            count += runs_[end].Count;
        }
        if (end - first > 1) {
            std::vector<IndexInfo>& block = blocks_.emplace_back();
            block.reserve(count);
            for (std::size_t i = first; i < end; ++i)
                block.insert(block.end(), runs_[i].First, runs_[i].First + runs_[i].Count);
            runs_[first] = {block.data(), count};
        }
        runs_[kept++] = runs_[first];
    }
    runs_.resize(kept);
}

}  // namespace idx
