/*
 * Plays server replies to the text-result reader one payload at a time and compares the events
 * that come out, then checks how a file name requested by the server is turned into a path or a
 * refusal. Small builders encode column definitions, EOF and OK packets, so a reply is a list of
 * payloads in wire order: column count, definitions, an EOF unless it is deprecated, rows, and the
 * end. The reader carries state from one payload to the next, so the same bytes mean different
 * things at different places in a reply. The file name check needs no reader.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "support/result_properties.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/result_reader.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using Kind = ResultEventKind;

// The table and the name double as their original counterparts, copied from the members because
// the parameters have been moved from by then. An empty table gives a column that belongs to none,
// such as an expression.
std::string Column(std::string table, std::string name) {
    ColumnDefinition c;
    c.Schema = "qan_fat";
    c.Table = std::move(table);
    c.OrgTable = c.Table;
    c.Name = std::move(name);
    c.OrgName = c.Name;
    c.CharacterSet = 45;
    c.Type = 0xFD;
    return EncodeColumnDefinition(c);
}

// The parameters are in the opposite order to EofPacket's fields, which begin with the warnings.
std::string Eof(std::uint16_t status = SERVER_STATUS_AUTOCOMMIT, std::uint16_t warnings = 0) {
    return EncodeEof({warnings, status});
}
// With kEofHeader this is the OK that closes the rows when EOF is deprecated; with the default
// header it is a plain reply.
std::string OkWith(std::uint16_t status, std::uint8_t header = kOkHeader, std::uint16_t warnings = 0) {
    OkPacket ok;
    ok.Header = header;
    ok.StatusFlags = status;
    ok.Warnings = warnings;
    return EncodeOk(ok);
}

// Payloads holds one entry per packet, Events one line per event. A payload that only moves the
// reader on, such as a column count, adds no line, so the two lists differ in length.
struct ReaderCase {
    const char* Name;
    ResultOptions Options;
    std::vector<std::string> Payloads;
    std::vector<std::string> Events;
    bool Finished;
};

TEST(TextResultReader, Replies) {
    // 4804 is 0x0448 with its low byte first, 1096; 23 is '#' and 4859303030 spells HY000.
    const std::string error = Hex("ff4804 23 4859303030") + "No tables used";
    // Encoded as 01 61 FB: one byte "a", then the NULL marker, shown in the events as "61|NULL".
    const std::string rowOne = EncodeTextRow({std::string("a"), std::nullopt});
    const std::string rowBytes = EncodeTextRow({std::string("\xff\xfe\x80", 3), std::string()});
    // Some cases turn on a few bytes. 00 03 00 0200 0000 is an OK with 3 affected rows, insert id
    // 0, status 2 and no warnings. The row starting with 0xFE has a 9-byte length prefix and
    // "abc", 12 bytes in all, so its size tells it from an EOF of 5. The row 0161 holds one value
    // where two columns were announced. Warnings 0x0102 come out as 258, and the 7 in the EOF
    // after the columns is not reported.
    const ReaderCase cases[] = {
        {"OK", {}, {Hex("00 03 00 0200 0000")}, {"Ok 3"}, true},
        {"error", {}, {error}, {"Error Error 1096 (HY000): No tables used"}, true},
        {"rows with NULL and non-UTF-8 bytes",
         {},
         {Hex("02"), Column("t", "a"), Column("t", "b"), Eof(), rowOne, rowBytes, Eof()},
         // clang-format off
         {"Columns a b", "Row 61|NULL", "Row fffe80|", "End"}, true},
        {"columns with alias", {.ColumnsWithAlias = true},
         {Hex("02"), Column("t", "a"), Column("", "x"), Eof(), Eof()}, {"Columns t.a x", "End"}, true},
        {"deprecated EOF", {.DeprecateEof = true},
         // clang-format on
         {Hex("01"), Column("t", "a"), EncodeTextRow({std::string("1")}), OkWith(2, kEofHeader)},
         // clang-format off
         {"Columns a", "Row 31", "End"}, true},
        // The statement's warnings (a value cut by GROUP_CONCAT) are counted
        // in the rows' end, EOF or OK; the EOF after the columns has its own.
        {"warnings at the end of the rows", {},
         {Hex("01"), Column("t", "a"), Eof(SERVER_STATUS_AUTOCOMMIT, 7), Eof(SERVER_STATUS_AUTOCOMMIT, 0x0102)},
         {"Columns a", "End warnings 258"}, true},
        {"warnings in the closing OK", {.DeprecateEof = true},
         {Hex("01"), Column("t", "a"), OkWith(2, kEofHeader, 1)}, {"Columns a", "End warnings 1"}, true},
        {"error in place of a row", {}, {Hex("01"), Column("t", "a"), Eof(), EncodeTextRow({std::string("1")}), error},
         {"Columns a", "Row 31", "Error Error 1096 (HY000): No tables used"}, true},
        {"error in place of a column definition", {},
         {Hex("02"), Column("t", "a"), EncodeErr({1317, "70100", "Query execution was interrupted"})},
         {"Error Error 1317 (70100): Query execution was interrupted"}, true},
        {"error in place of the first column definition", {.DeprecateEof = true}, {Hex("01"), error},
         {"Error Error 1096 (HY000): No tables used"}, true},
        {"error in place of the EOF after the columns", {}, {Hex("01"), Column("t", "a"), error},
         {"Error Error 1096 (HY000): No tables used"}, true},
        {"row beginning with 0xFE is no terminator", {},
         // clang-format on
         {Hex("01"), Column("t", "a"), Eof(), Hex("fe 0300000000000000") + "abc", Eof()},
         // clang-format off
         {"Columns a", "Row 616263", "End"}, true},
        {"local file, then OK", {}, {Hex("fb") + "\"/tmp/data.csv\"", Hex("00 02 00 0200 0000")},
         {"LocalFile \"/tmp/data.csv\"", "Ok 2"}, true},
        {"local file, then a result set is broken", {}, {Hex("fb") + "x", Hex("01")},
         {"LocalFile x", "Broken malformed packet"}, true},
        {"more results: OK, result set, OK", {},
         {OkWith(SERVER_MORE_RESULTS_EXISTS | 2), Hex("01"), Column("", "v"), Eof(),
          EncodeTextRow({std::string("8")}), Eof(SERVER_MORE_RESULTS_EXISTS | 2), Hex("00 01 00 0200 0000")},
         {"Ok 0 more", "Columns v", "Row 38", "End more", "Ok 1"}, true},
        {"more results still pending", {}, {Hex("01"), Column("", "v"), Eof(), Eof(SERVER_MORE_RESULTS_EXISTS)},
         {"Columns v", "End more"}, false},
        {"row with too few values", {}, {Hex("02"), Column("t", "a"), Column("t", "b"), Eof(), Hex("0161")},
         {"Columns a b", "Broken malformed packet"}, true},
        {"no EOF after the columns", {}, {Hex("01"), Column("t", "a"), EncodeTextRow({std::string("1")})},
         {"Broken malformed packet"}, true},
        // clang-format on
        {"column count cut short", {}, {Hex("fc01")}, {"Broken malformed packet"}, true},
        {"column definition cut short",
         {},
         {Hex("01"), Column("t", "a").substr(0, 9)},
         {"Broken malformed packet"},
         true},
        {"empty payload", {}, {std::string()}, {"Broken malformed packet"}, true},
        {"nothing after the end",
         {},
         {Hex("00 00 00 0200 0000"), Hex("00 00 00 0200 0000")},
         {"Ok 0", "Broken malformed packet"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // One line per event, e.g. "Row 61|NULL" (support/result_properties.h).
        const testsupport::FedReply fed = testsupport::FeedAll(c.Options, c.Payloads, nullptr);
        // The whole list is compared, so an extra event fails as surely as a missing one.
        EXPECT_EQ(fed.Events, c.Events);
        // A broken or failed reply counts as finished too. Only the case whose last status
        // announces more results expects false.
        EXPECT_EQ(fed.Finished, c.Finished);
    }
}

// Without DeprecateEof the last definition does not complete the columns: the reader still answers
// NeedMore after it, and the Columns event comes with the EOF.
TEST(TextResultReader, ColumnsCarryDefinitions) {
    TextResultReader reader;
    EXPECT_EQ(reader.Feed(Hex("01")).Kind, Kind::NeedMore);
    EXPECT_EQ(reader.Feed(Column("s", "INDEX_NAME")).Kind, Kind::NeedMore);
    const ResultEvent columns = reader.Feed(Eof());
    ASSERT_EQ(columns.Kind, Kind::Columns);
    // Fatal, since the lines below index the first column.
    ASSERT_EQ(columns.Columns.size(), 1u);
    EXPECT_EQ(columns.Columns[0].OrgTable, "s");
    EXPECT_EQ(columns.Columns[0].CharacterSet, 45);
    // From here on a payload is taken as a row or as the end of the rows.
    EXPECT_TRUE(reader.InRows());
}

// Just one of Path and Error is set in each case, and a null Path selects the refusal branch
// below.
struct LocalFileCase {
    const char* Name;
    const char* Requested;
    bool AllowAllFiles;
    const char* Path;  // nullptr: refused
    const char* Error;
};

TEST(LocalFilePolicy, Names) {
    // Enclosing quotes go first, so the checks and the messages see the bare name; a single quote
    // character has no partner and stays. "Reader::" counts at the start or after a slash, and all
    // that follows is the reader's name: "/srv/Reader::x/y" gives "x/y". AllowAllFiles opens files
    // only, so an unregistered reader is refused either way.
    const LocalFileCase cases[] = {
        {"refused by default", "/etc/passwd", false, nullptr, "local file '/etc/passwd' is not registered"},
        {"quotes removed before the message", "\"/etc/passwd\"", false, nullptr,
         "local file '/etc/passwd' is not registered"},
        {"allowed", "/tmp/data.csv", true, "/tmp/data.csv", nullptr},
        {"allowed, quotes removed", "\"/tmp/data.csv\"", true, "/tmp/data.csv", nullptr},
        {"a lone quote stays", "\"", true, "\"", nullptr},
        {"reader prefix", "Reader::rows", true, nullptr, "Reader 'rows' is not registered"},
        {"reader prefix refused without allowAllFiles too", "Reader::rows", false, nullptr,
         "Reader 'rows' is not registered"},
        {"reader after a slash", "/srv/Reader::x/y", true, nullptr, "Reader 'x/y' is not registered"},
        {"reader inside quotes", "\"Reader::q\"", true, nullptr, "Reader 'q' is not registered"},
        {"reader not after a slash is a file name", "my Reader::x", true, "my Reader::x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto result = LocalFilePath(c.Requested, c.AllowAllFiles);
        if (c.Path) {
            ASSERT_TRUE(result.ok()) << result.error().Message;
            EXPECT_EQ(result.value(), c.Path);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().Message, c.Error);
        }
    }
}

}  // namespace
