/*
 * Collects rows into blocks of entries and turns them into a list of tables sorted by name. Append
 * lengthens the last run or starts a new one; BuildLiveIndexes then sorts the runs, merges those
 * of one name and takes over the snapshot. Runs point straight into the blocks, so no block may
 * ever reallocate.
 */
#include "index/live_indexes.h"

#include <algorithm>

namespace idx {

std::vector<IndexInfo>& Snapshot::BlockFor(std::size_t count) {
    // When blocks_ itself grows, the inner vectors are moved and keep their buffers, so the runs'
    // pointers stay valid.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < count) {
        blocks_.emplace_back().reserve(std::max(count, kEntriesPerBlock));
    }
    return blocks_.back();
}

void Snapshot::Append(const IndexInfo& entry) {
    ++size_;
    if (!runs_.empty() && runs_.back().Name() == entry.TableName) {
        Run& run = runs_.back();
        if (blocks_.back().size() == blocks_.back().capacity()) {
            // The run moves on to a new block whole (a run that fills a
            // block gets one twice its size), so that it stays one span.
            const std::size_t old = blocks_.size() - 1;
            // The last block is full, so this makes a new one. With a last run of 10 rows, 10
            // entries are copied, the old block shrinks by 10 and the new row becomes the 11th.
            // The old block is reached by index because blocks_ may have reallocated, and shrunk
            // only after the copy has read from it.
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

void Snapshot::Add(const IndexInfo& entry) {
    Append({texts_.Keep(entry.TableName), texts_.Keep(entry.IndexName), texts_.Keep(entry.Columns)});
}

LiveIndexes::Table LiveIndexes::Iterator::operator*() const {
    const Snapshot::Run& run = live_->snapshot_.runs_[at_];
    return {run.Name(), std::span<const IndexInfo>(run.First, run.Count)};
}

LiveIndexes::Iterator LiveIndexes::find(std::string_view name) const {
    const std::vector<Snapshot::Run>& runs = snapshot_.runs_;
    // Needs the runs sorted by name without duplicates, as BuildLiveIndexes leaves them.
    const auto it = std::lower_bound(runs.begin(), runs.end(), name,
                                     [](const Snapshot::Run& run, std::string_view n) { return run.Name() < n; });
    if (it == runs.end() || it->Name() != name) return end();
    return {this, static_cast<std::size_t>(it - runs.begin())};
}

LiveIndexes BuildLiveIndexes(Snapshot snapshot) {
    using Run = Snapshot::Run;
    std::vector<Run>& runs = snapshot.runs_;
    // By name; runs of one name keep their order.
    const auto byName = [](const Run& a, const Run& b) { return a.Name() < b.Name(); };
    if (!std::is_sorted(runs.begin(), runs.end(), byName)) std::stable_sort(runs.begin(), runs.end(), byName);
    // A table whose rows do not come together: its runs, in row order, are
    // brought together in a block of their own.
    std::size_t kept = 0;
    for (std::size_t first = 0, end = 0; first < runs.size(); first = end) {
        std::size_t count = runs[first].Count;
        for (end = first + 1; end < runs.size() && runs[end].Name() == runs[first].Name(); ++end) {
            count += runs[end].Count;
        }
        if (end - first > 1) {
            std::vector<IndexInfo>& block = snapshot.blocks_.emplace_back();
            block.reserve(count);
            for (std::size_t i = first; i < end; ++i)
                block.insert(block.end(), runs[i].First, runs[i].First + runs[i].Count);
            runs[first] = {block.data(), count};
        }
        // kept never passes first, so no unread run is overwritten. Runs a(2), a(1), b(3) become
        // a(3), b(3), and the resize drops the third slot.
        runs[kept++] = runs[first];
    }
    runs.resize(kept);
    LiveIndexes live;
    live.snapshot_ = std::move(snapshot);
    return live;
}

LiveIndexes BuildLiveIndexes(const std::vector<IndexInfo>& entries) {
    Snapshot snapshot;
    for (const IndexInfo& entry : entries) snapshot.Add(entry);
    return BuildLiveIndexes(std::move(snapshot));
}

}  // namespace idx
