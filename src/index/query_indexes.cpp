#include "index/query_indexes.h"

#include "util/db/database.h"

namespace idx {

const std::string_view IndexQuery =
    "\n"
    "\t\tSELECT\n"
    "\t\t\tTABLE_NAME 'TABLE_NAME',\n"
    "\t\t\tINDEX_NAME,\n"
    "\t\t\tGROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR ',')\n"
    "\t\tFROM INFORMATION_SCHEMA.STATISTICS\n"
    "\t\tWHERE TABLE_SCHEMA = 'qan_fat' AND INDEX_NAME != 'PRIMARY'\n"
    "\t\tGROUP BY TABLE_NAME, INDEX_NAME;\n"
    "\t";

util::Result<Snapshot> QueryIndexes() {
    constexpr std::string_view kQueryFailed = "查询索引信息失败:";
    util::Result<db::RowCursor> cursor = db::QueryRaw(db::DB, IndexQuery);
    if (!cursor) return util::Failed(kQueryFailed, cursor.error());

    Snapshot snapshot;
    // One entry refilled row by row: a table's name is kept once for all
    // its rows.
    IndexInfo entry;
    while (cursor->NextRow()) {
        util::Status copied = cursor->CopyRow({&entry.TableName, &entry.IndexName, &entry.Columns}, snapshot.Texts());
        if (!copied) return util::Failed("扫描数据失败:", copied.error());
        snapshot.AppendKept(entry);
    }
    // Rows that stop part-way are a failure, not the end: a partial snapshot
    // would be exported as a file that silently lacks tables.
    if (cursor->Err()) return util::Failed(kQueryFailed, *cursor->Err());
    return snapshot;
}

}  // namespace idx
