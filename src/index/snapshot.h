// The snapshot: one live index a row of the snapshot statement
// (query_indexes.h), the rows in the order they arrived, in storage that
// never moves.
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

// One entry per row, in the order the rows arrived. The texts are kept in
// Texts(), large blocks that never move, and so are the entries: growing
// copies nothing, and each run of consecutive rows of one table stays in one
// block, so that it reads as one span. Beside util/text_blocks.h (texts, each
// in one piece) and util/yaml/block_vector.h (values found by their number,
// in blocks of a fixed count, which would cut a run at a block's end), the
// store that never moves where what is kept together grows: a run that
// reaches the end of its block moves on to a larger one whole.
class Snapshot {
public:
    static constexpr std::size_t kEntriesPerBlock = 4096;

    // Consecutive entries of one table, in one block.
    struct Run {
        const IndexInfo* First;
        std::size_t Count;
        std::string_view Name() const { return First->TableName; }
        std::span<const IndexInfo> Entries() const { return {First, Count}; }
    };

    Snapshot() = default;
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;

    // The store that the texts of the next entry are copied into.
    util::TextBlocks& Texts() { return texts_; }
    // Appends an entry whose texts are already kept in Texts(): the entry's
    // views are taken as they are, no text is copied.
    void AppendKept(const IndexInfo& entry);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The runs, in row order; after GroupByTable, one per table, in byte
    // order of the names.
    std::span<const Run> Runs() const { return runs_; }
    // Sorts the runs by table name, keeping row order within each table. The
    // entries stay where they are as long as each table's rows came together
    // (the statement groups by table); a table whose rows came apart gets its
    // entries brought together in a block of their own. Nothing is appended
    // after it.
    void GroupByTable();

private:
    // A block's capacity is reserved when it is made and never exceeded.
    std::vector<IndexInfo>& BlockFor(std::size_t count);

    util::TextBlocks texts_;
    std::vector<std::vector<IndexInfo>> blocks_;
    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

}  // namespace idx
