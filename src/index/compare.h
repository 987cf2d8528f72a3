// The check command's comparison of the reference against the live layout.
#pragma once

#include "index/index_file.h"
#include "index/live_indexes.h"

namespace idx {

// Writes one report line for each reference index that the live table lacks
// and for each index whose column list differs. Tables of the reference that
// are not live, and live indexes the reference does not list, are not
// reported. The lines of one table are written together.
void CompareIndexes(const LiveIndexes& live, const TableIndexConfig& reference);

}  // namespace idx
