/*
 * Groups a snapshot's rows into one run per table and hands out views into the snapshot it owns;
 * find's binary search needs the name order that the constructor's grouping sets up.
 */
#include "index/live_indexes.h"

#include <algorithm>

namespace idx {

LiveIndexes::LiveIndexes(Snapshot snapshot) : snapshot_(std::move(snapshot)) { snapshot_.GroupByTable(); }

LiveIndexes::Table LiveIndexes::Iterator::operator*() const {
    const Snapshot::Run& run = live_->snapshot_.Runs()[at_];
    return {run.Name(), run.Entries()};
}

LiveIndexes::Iterator LiveIndexes::find(std::string_view name) const {
    const std::span<const Snapshot::Run> runs = snapshot_.Runs();
    const auto it = std::lower_bound(runs.begin(), runs.end(), name,
                                     [](const Snapshot::Run& run, std::string_view n) { return run.Name() < n; });
    // The search gives the first name not before `name`: among "a" and "c", "b" lands on "c".
    if (it == runs.end() || it->Name() != name) return end();
    return {this, static_cast<std::size_t>(it - runs.begin())};
}

LiveIndexes BuildLiveIndexes(Snapshot snapshot) { return LiveIndexes(std::move(snapshot)); }

}  // namespace idx
