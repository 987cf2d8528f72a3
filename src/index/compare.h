// The check command's comparison of the reference against the live layout.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "index/index_file.h"
#include "index/live_indexes.h"

namespace idx {

// One reference index that the live table lacks, or whose column list
// differs. The table and index names are the reference's own views (into
// index.yml's bytes where the reader kept them there); the column lists are
// views of the live layout and of the reference.
struct Finding {
    enum class Kind { Missing, Different };
    Kind What = Kind::Missing;
    std::string_view Table;
    std::string_view Index;
    std::string_view LiveColumns;  // empty for Missing
    std::string_view ReferenceColumns;
};

// The report line of a finding, line feed included:
// "[ t ] 索引不存在： i" or "[ t ] 索引不相同:  live => reference".
std::string FindingLine(const Finding& finding);

// Hands each finding to `take`, in the order CompareIndexes reports them.
void ForEachFinding(const LiveIndexes& live, const TableIndexConfig& reference,
                    const std::function<void(const Finding&)>& take);

// Writes one report line (FindingLine) for each reference index that the live table lacks
// and for each index whose column list differs. Tables of the reference that
// are not live, and live indexes the reference does not list, are not
// reported. The lines of one table are written together.
void CompareIndexes(const LiveIndexes& live, const TableIndexConfig& reference);

}  // namespace idx
