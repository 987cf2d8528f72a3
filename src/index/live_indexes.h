// One live index, the snapshot's rows and the live layout: the rows grouped
// by table, built over the snapshot's own storage.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "util/text_blocks.h"

namespace idx {

// Views of texts that the snapshot (or another owner) keeps.
struct IndexInfo {
    std::string_view TableName;
    std::string_view IndexName;
    std::string_view Columns;  // column names joined by commas, no blanks
};

class LiveIndexes;

// One entry per row, in the order the rows arrived. The texts are kept in
// large blocks that never move, and so are the entries: growing copies
// nothing, and each run of consecutive rows of one table stays in one block,
// so that it reads as one span.
class Snapshot {
public:
    static constexpr std::size_t kEntriesPerBlock = 4096;

    Snapshot() = default;
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;

    // The store that the texts of the next entry are copied into.
    util::TextBlocks& Texts() { return texts_; }
    // Appends an entry whose texts are kept in Texts().
    void Append(const IndexInfo& entry);
    // Appends an entry with copies of the texts.
    void Add(const IndexInfo& entry);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    friend class LiveIndexes;
    friend LiveIndexes BuildLiveIndexes(Snapshot snapshot);
    struct Run {
        const IndexInfo* First;
        std::size_t Count;
        std::string_view Name() const { return First->TableName; }
    };
    // A block's capacity is reserved when it is made and never exceeded.
    std::vector<IndexInfo>& BlockFor(std::size_t count);

    util::TextBlocks texts_;
    std::vector<std::vector<IndexInfo>> blocks_;
    std::vector<Run> runs_;  // the runs of consecutive rows of one table
    std::size_t size_ = 0;
};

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

    std::size_t size() const { return snapshot_.runs_.size(); }
    bool empty() const { return snapshot_.runs_.empty(); }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    Iterator find(std::string_view name) const;

private:
    friend LiveIndexes BuildLiveIndexes(Snapshot snapshot);
    Snapshot snapshot_;  // its runs one per table, by name
};

// Groups the snapshot by table, keeping row order within each table. The
// entries stay where they are as long as each table's rows come together
// (the statement groups by table); a table whose rows come apart gets its
// entries brought together in a block of their own.
LiveIndexes BuildLiveIndexes(Snapshot snapshot);
// The same over entries whose texts are kept elsewhere: they are copied.
LiveIndexes BuildLiveIndexes(const std::vector<IndexInfo>& entries);

}  // namespace idx
