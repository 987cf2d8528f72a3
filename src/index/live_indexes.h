// One live index and the live layout: the snapshot's entries grouped by
// table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace idx {

struct IndexInfo {
    std::string TableName;
    std::string IndexName;
    std::string Columns;  // column names joined by commas, no blanks
};

// Table name to that table's entries, in the order the rows arrived; the
// tables in byte order of their names. The entries stay in the snapshot's
// own vector, each table a run of it.
class LiveIndexes {
public:
    struct Table {
        const std::string& Name;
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

    std::size_t size() const { return tables_.size(); }
    bool empty() const { return tables_.empty(); }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, tables_.size()}; }
    Iterator find(std::string_view name) const;

private:
    friend LiveIndexes BuildLiveIndexes(std::vector<IndexInfo> snapshot);
    struct Run {
        std::size_t First;
        std::size_t Count;
    };
    std::vector<IndexInfo> entries_;  // grouped by table
    std::vector<Run> tables_;         // by name
};

// Groups the snapshot by table, keeping row order within each table. When
// the snapshot is handed over, its entries are kept where they are as long as
// each table's rows come together (the statement groups by table).
LiveIndexes BuildLiveIndexes(std::vector<IndexInfo> snapshot);

}  // namespace idx
