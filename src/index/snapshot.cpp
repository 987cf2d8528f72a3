#include "index/snapshot.h"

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

LiveIndexes BuildLiveIndexes(const std::vector<IndexInfo>& snapshot) {
    LiveIndexes live;
    for (const IndexInfo& entry : snapshot) live[entry.TableName].push_back(entry);
    return live;
}

}  // namespace idx
