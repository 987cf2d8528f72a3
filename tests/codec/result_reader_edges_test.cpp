// The text-result reader at the size that tells the rows' end from a row
// under CLIENT_DEPRECATE_EOF (a 0xFE payload shorter than 2^24 - 1 bytes ends
// the rows; one of that size is a row whose first value has an 8-byte
// length).
#include <gtest/gtest.h>

#include <string>

#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"

namespace {

using namespace connstr::codec;

std::string Column(const std::string& name) {
    ColumnDefinition column;
    column.Name = name;
    return EncodeColumnDefinition(column);
}

TEST(ResultReaderEdges, RowOrEndByTheSizeOfA0xFEPayload) {
    TextResultReader reader({.DeprecateEof = true});
    EXPECT_EQ(reader.Feed(EncodeColumnCount(1)).Kind, ResultEventKind::NeedMore);
    EXPECT_EQ(reader.Feed(Column("big")).Kind, ResultEventKind::Columns);

    // A row of one value as large as a payload allows: 0xFE, its 8-byte
    // length, the value.
    const std::size_t valueSize = kMaxPacketPayload - 9;
    const std::string row = ByteWriter().Int1(0xFE).Int8(valueSize).Bytes(std::string(valueSize, 'v')).Take();
    ASSERT_EQ(row.size(), kMaxPacketPayload);
    const ResultEvent read = reader.Feed(row);
    ASSERT_EQ(read.Kind, ResultEventKind::Row) << read.Error.Message;
    ASSERT_EQ(read.Row.size(), 1u);
    ASSERT_TRUE(read.Row[0].has_value());
    EXPECT_EQ(read.Row[0]->size(), valueSize);

    // The end of the rows one byte shorter: an OK with header 0xFE and a
    // long text after its fields.
    std::string end("\xFE\x00\x00\x02\x00\x00\x00", 7);
    end.append(kMaxPacketPayload - 1 - end.size(), 'i');
    const ResultEvent ended = reader.Feed(end);
    EXPECT_EQ(ended.Kind, ResultEventKind::EndOfRows) << ended.Error.Message;
    EXPECT_EQ(ended.StatusFlags, 0x0002);
    EXPECT_TRUE(reader.Finished());
}

}  // namespace
