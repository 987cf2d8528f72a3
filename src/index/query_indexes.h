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
// the statement fails, a value cannot be read as text, reading the rows fails
// part-way, or the rows end with a warning other than a note (a column list
// cut at group_concat_max_len above all): the server's warnings, read only
// then, on the connection that ran the statement.
util::Result<Snapshot> QueryIndexes();

}  // namespace idx
