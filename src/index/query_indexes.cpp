#include "index/query_indexes.h"

#include <algorithm>
#include <array>
#include <string>

#include "util/charset.h"
#include "util/connstr/codec/collation.h"
#include "util/db/database.h"
#include "util/quote.h"

namespace idx {

namespace codec = connstr::codec;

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

namespace {

constexpr std::string_view kQueryFailed = "查询索引信息失败:";

// The server's warning for a GROUP_CONCAT value cut at group_concat_max_len.
constexpr std::uint32_t kCutByGroupConcat = 1260;

// The entry with the longest column list: a cut list is as long as the
// limit allows, so it is one of those cut.
const IndexInfo* LongestList(const Snapshot& snapshot) {
    const IndexInfo* longest = nullptr;
    for (const Snapshot::Run& run : snapshot.Runs()) {
        for (const IndexInfo& entry : run.Entries()) {
            if (longest == nullptr || entry.Columns.size() > longest->Columns.size()) longest = &entry;
        }
    }
    return longest;
}

// Rows that ended with warnings are not taken as the layout unless every
// warning is a note. A value cut by GROUP_CONCAT (1260) reads as a column
// list that differs; any other warning says that the server could not give
// all it was asked for (a table it could not open is left out with a
// warning), so that the snapshot may lack part of the layout.
util::Status CheckWarnings(db::RowCursor& cursor, const Snapshot& snapshot) {
    const std::uint16_t count = cursor.WarningCount();
    if (count == 0) return {};
    util::Result<std::vector<db::ServerWarning>> listed = cursor.ReadWarnings();
    if (!listed) {
        return util::Error("the server counted " + std::to_string(count) +
                           " warning(s) and SHOW WARNINGS failed: " + listed.error().Message);
    }
    const auto cut = std::count_if(listed->begin(), listed->end(),
                                   [](const db::ServerWarning& w) { return w.Code == kCutByGroupConcat; });
    if (cut > 0) {
        const auto first = std::find_if(listed->begin(), listed->end(),
                                        [](const db::ServerWarning& w) { return w.Code == kCutByGroupConcat; });
        std::string text = "GROUP_CONCAT cut " + std::to_string(cut) + (cut == 1 ? " column list" : " column lists") +
                           " at group_concat_max_len (server warning 1260: " + util::PeerText(first->Message);
        if (const IndexInfo* longest = LongestList(snapshot)) {
            text += "; the longest list: table " + util::Quote(longest->TableName) + ", index " +
                    util::Quote(longest->IndexName) + ", " + std::to_string(longest->Columns.size()) + " bytes";
        }
        return util::Error(text + "): add group_concat_max_len=1048576 to the dsn");
    }
    for (const db::ServerWarning& warning : *listed) {
        if (warning.Level == "Note") continue;
        return util::Error("server warning " + std::to_string(warning.Code) + " (" + util::PeerText(warning.Level) +
                           "): " + util::PeerText(warning.Message) + "; the snapshot may lack part of the layout");
    }
    if (listed->size() < count) {
        return util::Error("the server counted " + std::to_string(count) + " warning(s), SHOW WARNINGS lists " +
                           std::to_string(listed->size()) +
                           " (max_error_count): a column list cut at group_concat_max_len cannot be ruled out: "
                           "add group_concat_max_len=1048576 to the dsn");
    }
    return {};
}

// The snapshot's three columns: the set each comes in, and what the fatal
// line calls it.
struct ColumnText {
    util::Charset Charset = util::Charset::Unknown;
    std::uint16_t Collation = 0;
    const char* What = "";
};

// The fatal text for a value that is not text in its set, or in a set that
// is not read.
util::Error NotText(std::string_view value, bool isColumns, const ColumnText& column, const IndexInfo& entry) {
    std::string text =
        "table " + util::Quote(entry.TableName) + ", index " + util::Quote(entry.IndexName) + ": " + column.What;
    if (isColumns) text += " " + util::Quote(value);
    const bool read = column.Charset == util::Charset::Utf8 || column.Charset == util::Charset::Binary ||
                      column.Charset == util::Charset::Ascii;
    text += read ? " is not valid in its character set (" : " is in a character set that idxcheck does not convert (";
    return util::Error(text + codec::CollationLabel(column.Collation) + "): use charset=utf8mb4 in the dsn");
}

}  // namespace

util::Result<Snapshot> QueryIndexes() {
    util::Result<db::RowCursor> cursor = db::QueryRaw(db::DB, IndexQuery);
    if (!cursor) return util::Failed(kQueryFailed, cursor.error());

    // The names come in the connection's character set, which the column
    // definitions name; the snapshot holds them as UTF-8, as index.yml does,
    // so that an export and a check over one dsn read the same names.
    std::array<ColumnText, 3> texts{
        {{.What = "the table name"}, {.What = "the index name"}, {.What = "the column list"}}};
    const std::vector<std::uint16_t>& collations = cursor->ColumnCollations();
    for (std::size_t i = 0; i < texts.size() && i < collations.size(); ++i) {
        texts[i].Collation = collations[i];
        texts[i].Charset = codec::CharsetOfCollation(collations[i]);
    }

    Snapshot snapshot;
    // One entry refilled row by row: a table's name is kept once for all
    // its rows.
    IndexInfo entry;
    std::string converted;
    // The last table name that was taken as it came: when the copy keeps it
    // for the next row, the same bytes came again.
    std::string_view tableAsIs;
    while (cursor->NextRow()) {
        util::Status copied = cursor->CopyRow({&entry.TableName, &entry.IndexName, &entry.Columns}, snapshot.Texts());
        if (!copied) return util::Failed("扫描数据失败:", copied.error());
        std::string_view* const values[] = {&entry.TableName, &entry.IndexName, &entry.Columns};
        const bool sameTable = entry.TableName.data() == tableAsIs.data() && entry.TableName.size() == tableAsIs.size();
        for (std::size_t i = sameTable ? 1 : 0; i < texts.size(); ++i) {
            const util::Utf8Form form = util::ToUtf8(*values[i], texts[i].Charset, converted);
            if (form == util::Utf8Form::Invalid) {
                return util::Failed(kQueryFailed, NotText(*values[i], i == 2, texts[i], entry));
            }
            // A converted text is kept in the snapshot's store, and the view
            // shows it.
            if (form == util::Utf8Form::Converted) *values[i] = snapshot.Texts().Keep(converted);
            if (i == 0) tableAsIs = form == util::Utf8Form::AsIs ? entry.TableName : std::string_view();
        }
        snapshot.AppendKept(entry);
    }
    // Rows that stop part-way are a failure, not the end: a partial snapshot
    // would be exported as a file that silently lacks tables.
    if (cursor->Err()) return util::Failed(kQueryFailed, *cursor->Err());
    // So are rows that the server says it could not give whole.
    if (util::Status whole = CheckWarnings(*cursor, snapshot); !whole) return util::Failed(kQueryFailed, whole.error());
    return snapshot;
}

}  // namespace idx
