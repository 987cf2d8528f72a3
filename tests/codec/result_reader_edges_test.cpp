// The text-result reader at two edges: the server's error in place of a
// column definition, and the size that tells the rows' end from a row under
// CLIENT_DEPRECATE_EOF (a 0xFE payload shorter than 2^24 - 1 bytes ends the
// rows; one of that size is a row whose first value has an 8-byte length).
#include <gtest/gtest.h>

#include <string>

#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"

namespace {

using namespace connstr::codec;

constexpr std::size_t kLargest = 0xFFFFFF;  // the largest payload of one packet

std::string Column(const std::string& name) {
    ColumnDefinition column;
    column.Name = name;
    return EncodeColumnDefinition(column);
}

TEST(ResultReaderEdges, ErrorInPlaceOfAColumnDefinition) {
    TextResultReader reader;
    EXPECT_EQ(reader.Feed(EncodeColumnCount(2)).Kind, ResultEventKind::NeedMore);
    EXPECT_EQ(reader.Feed(Column("a")).Kind, ResultEventKind::NeedMore);
    const ResultEvent event = reader.Feed(EncodeErr({1317, "70100", "Query execution was interrupted"}));
    EXPECT_EQ(event.Kind, ResultEventKind::ServerError);
    EXPECT_EQ(event.Error.Message, "Error 1317 (70100): Query execution was interrupted");
    EXPECT_TRUE(reader.Finished());
}

TEST(ResultReaderEdges, RowOrEndByTheSizeOfA0xFEPayload) {
    TextResultReader reader({.DeprecateEof = true});
    EXPECT_EQ(reader.Feed(EncodeColumnCount(1)).Kind, ResultEventKind::NeedMore);
    EXPECT_EQ(reader.Feed(Column("big")).Kind, ResultEventKind::Columns);

    // A row of one value as large as a payload allows: 0xFE, its 8-byte
    // length, the value.
    const std::size_t valueSize = kLargest - 9;
    std::string row = "\xFE";
    for (int i = 0; i < 8; ++i) row += static_cast<char>((valueSize >> (8 * i)) & 0xFF);
    row.append(valueSize, 'v');
    ASSERT_EQ(row.size(), kLargest);
    const ResultEvent read = reader.Feed(row);
    ASSERT_EQ(read.Kind, ResultEventKind::Row) << read.Error.Message;
    ASSERT_EQ(read.Row.size(), 1u);
    ASSERT_TRUE(read.Row[0].has_value());
    EXPECT_EQ(read.Row[0]->size(), valueSize);

    // The end of the rows one byte shorter: an OK with header 0xFE and a
    // long text after its fields.
    std::string end("\xFE\x00\x00\x02\x00\x00\x00", 7);
    end.append(kLargest - 1 - end.size(), 'i');
    const ResultEvent ended = reader.Feed(end);
    EXPECT_EQ(ended.Kind, ResultEventKind::EndOfRows) << ended.Error.Message;
    EXPECT_EQ(ended.StatusFlags, 0x0002);
    EXPECT_TRUE(reader.Finished());
}

}  // namespace
