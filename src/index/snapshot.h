// The snapshot of the live secondary indexes of the schema qan_fat, read
// from INFORMATION_SCHEMA.STATISTICS, and its grouping by table.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace idx {

struct IndexInfo {
    std::string TableName;
    std::string IndexName;
    std::string Columns;  // column names joined by commas, no blanks
};

// Table name to that table's entries, in the order the rows arrived.
using LiveIndexes = std::map<std::string, std::vector<IndexInfo>>;

// The snapshot statement, sent byte for byte.
extern const std::string_view IndexQuery;

// Runs IndexQuery on DB and returns one entry per row. Ends the process with
// a fatal log line when the statement fails, a value cannot be read as text,
// or reading the rows fails part-way.
std::vector<IndexInfo> QueryIndexes();

// Groups the snapshot by table, keeping row order within each table. The
// entries are moved, not copied, when the snapshot is handed over.
LiveIndexes BuildLiveIndexes(std::vector<IndexInfo> snapshot);

}  // namespace idx
