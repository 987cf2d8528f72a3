// Snapshots and live layouts made from rows whose texts are kept elsewhere
// (literals, a test's own strings, a decoded reference): the texts are
// copied into the snapshot's store, as the row reader copies a row's. For
// tests and fuzz targets; header only, it needs the live layout's library
// (idx_index_file).
#pragma once

#include <utility>
#include <vector>

#include "index/live_indexes.h"
#include "index/snapshot.h"

namespace testsupport {

// Appends `entry` with copies of its texts.
inline void AppendCopy(idx::Snapshot& snapshot, const idx::IndexInfo& entry) {
    util::TextBlocks& texts = snapshot.Texts();
    snapshot.AppendKept({texts.Keep(entry.TableName), texts.Keep(entry.IndexName), texts.Keep(entry.Columns)});
}

// The live layout of `rows`, in their order, their texts copied.
inline idx::LiveIndexes LiveIndexesOf(const std::vector<idx::IndexInfo>& rows) {
    idx::Snapshot snapshot;
    for (const idx::IndexInfo& row : rows) AppendCopy(snapshot, row);
    return idx::BuildLiveIndexes(std::move(snapshot));
}

}  // namespace testsupport
