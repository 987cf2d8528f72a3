// The snapshot of the live secondary indexes of the schema qan_fat, read
// from INFORMATION_SCHEMA.STATISTICS into a Snapshot (snapshot.h).
#pragma once

#include <string_view>

#include "index/snapshot.h"
#include "util/result.h"

namespace idx {

// The snapshot statement, sent byte for byte.
extern const std::string_view IndexQuery;

// Runs IndexQuery on DB and returns one entry per row, or the fatal text when
// the statement fails, a value cannot be read as text, or reading the rows
// fails part-way.
util::Result<Snapshot> QueryIndexes();

}  // namespace idx
