// Command-phase packets of the text protocol, both ways: COM_QUERY, COM_PING
// and COM_QUIT, the column count, ColumnDefinition41, text rows and the
// LOCAL INFILE request.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_com_query_response_text_resultset.html
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/bytes.h"

namespace connstr::codec {

inline constexpr std::uint8_t kComQuit = 0x01;
inline constexpr std::uint8_t kComQuery = 0x03;
inline constexpr std::uint8_t kComPing = 0x0E;

// 0x03 ‖ statement (string<EOF>).
std::string EncodeQuery(std::string_view sql);
std::string EncodePing();
std::string EncodeQuit();

// A command as the server sees it: its byte and the rest.
struct Command {
    std::uint8_t Code = 0;
    std::string Argument;
};
Decoded<Command> DecodeCommand(std::string_view payload);

// Column count: one int<lenenc>, at least 1, nothing after it.
Decoded<std::uint64_t> DecodeColumnCount(std::string_view payload);
std::string EncodeColumnCount(std::uint64_t count);

// ColumnDefinition41
//   string<lenenc> catalog, schema, table (alias), org_table, name (alias),
//   org_name; int<lenenc> length of fixed fields (0x0C); int<2>
//   character_set; int<4> column_length; int<1> type; int<2> flags; int<1>
//   decimals; int<2> filler
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_com_query_response_text_resultset_column_definition.html
struct ColumnDefinition {
    std::string Catalog = "def";
    std::string Schema;
    std::string Table;
    std::string OrgTable;
    std::string Name;
    std::string OrgName;
    std::uint16_t CharacterSet = 0;
    std::uint32_t ColumnLength = 0;
    std::uint8_t Type = 0;
    std::uint16_t Flags = 0;
    std::uint8_t Decimals = 0;

    bool operator==(const ColumnDefinition&) const = default;
};
Decoded<ColumnDefinition> DecodeColumnDefinition(std::string_view payload);
std::string EncodeColumnDefinition(const ColumnDefinition& column);

// One text row: per column the bytes the server sent, or nullopt for NULL
// (0xFB). The bytes are not checked as text: any byte value is kept.
using TextRow = std::vector<std::optional<std::string>>;
// Exactly `columns` entries and nothing after them.
Decoded<TextRow> DecodeTextRow(std::string_view payload, std::size_t columns);
// The same as views of the payload, into `row` (its room is reused); `row`
// is left empty on a failure.
using TextRowView = std::vector<std::optional<std::string_view>>;
DecodeFailure DecodeTextRow(std::string_view payload, std::size_t columns, TextRowView& row);
std::string EncodeTextRow(const TextRow& row);

// LOCAL INFILE request: int<1> 0xFB, string<EOF> file name.
Decoded<std::string> DecodeLocalInfileRequest(std::string_view payload);
std::string EncodeLocalInfileRequest(std::string_view fileName);

}  // namespace connstr::codec
