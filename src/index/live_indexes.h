// The live layout: the snapshot's rows grouped by table, over the snapshot's
// own storage.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "index/snapshot.h"

namespace idx {

// Table name to that table's entries, in the order the rows arrived; the
// tables in byte order of their names. The entries stay in the snapshot's
// blocks, each table a run of them.
class LiveIndexes {
public:
    struct Table {
        std::string_view Name;
        std::span<const IndexInfo> Entries;
    };
    class Iterator {
    public:
        using value_type = Table;
        using difference_type = std::ptrdiff_t;
        Table operator*() const;
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class LiveIndexes;
        Iterator(const LiveIndexes* live, std::size_t at) : live_(live), at_(at) {}
        const LiveIndexes* live_;
        std::size_t at_;
    };

    LiveIndexes() = default;
    // Groups the snapshot by table (Snapshot::GroupByTable) and keeps it.
    explicit LiveIndexes(Snapshot snapshot);

    std::size_t size() const { return snapshot_.Runs().size(); }
    bool empty() const { return snapshot_.Runs().empty(); }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    Iterator find(std::string_view name) const;

private:
    Snapshot snapshot_;  // its runs one per table, by name
};

// Groups the snapshot by table, keeping row order within each table.
LiveIndexes BuildLiveIndexes(Snapshot snapshot);

}  // namespace idx
