/*
 * Converts the text protocol's command-phase packets between bytes and values. Each decoder reads
 * its fields in wire order through a ByteReader and takes the outcome from Finish() once at the
 * end, so a failure on the way needs no check after each field. Failed decodes hand back a reset
 * value, never a half-filled one. The encoders write the same layouts and check nothing.
 */
#include "util/connstr/codec/text_packets.h"

#include "util/connstr/codec/generic_packets.h"

namespace connstr::codec {

namespace {

// Character set 2, column length 4, type 1, flags 2, decimals 1 and filler 2 bytes: 12 in all.
constexpr std::uint64_t kFixedFieldsLength = 0x0C;

}  // namespace

std::string EncodeQuery(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 1);
    out.push_back(static_cast<char>(kComQuery));
    out.append(sql);
    return out;
}

std::string EncodePing() { return std::string(1, static_cast<char>(kComPing)); }
std::string EncodeQuit() { return std::string(1, static_cast<char>(kComQuit)); }

Decoded<Command> DecodeCommand(std::string_view payload) {
    Decoded<Command> out;
    ByteReader r(payload);
    out.Value.Code = r.Int1();
    // Takes whatever is left, so an argument may be empty and may hold any byte.
    out.Value.Argument = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

Decoded<std::uint64_t> DecodeColumnCount(std::string_view payload) {
    Decoded<std::uint64_t> out;
    ByteReader r(payload);
    out.Value = r.LenencInt();
    // Zero is tested only after a good read, so that a failed read keeps its own reason. A
    // statement without columns is answered with OK, not with a count of 0.
    if (r.ok() && out.Value == 0) r.Fail(DecodeFailure::BadValue);
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = 0;
    return out;
}

std::string EncodeColumnCount(std::uint64_t count) { return ByteWriter().LenencInt(count).Take(); }

Decoded<ColumnDefinition> DecodeColumnDefinition(std::string_view payload) {
    Decoded<ColumnDefinition> out;
    ColumnDefinition& c = out.Value;
    ByteReader r(payload);
    c.Catalog = std::string(r.LenencString());
    c.Schema = std::string(r.LenencString());
    c.Table = std::string(r.LenencString());
    c.OrgTable = std::string(r.LenencString());
    c.Name = std::string(r.LenencString());
    c.OrgName = std::string(r.LenencString());
    if (r.LenencInt() != kFixedFieldsLength) r.Fail(DecodeFailure::BadValue);
    c.CharacterSet = r.Int2();
    c.ColumnLength = r.Int4();
    c.Type = r.Int1();
    c.Flags = r.Int2();
    c.Decimals = r.Int1();
    // Read only to consume it; otherwise Finish() would find two bytes left over.
    r.Int2();  // filler
    out.Failure = r.Finish();
    // The reset also brings back the default Catalog, "def", so a failed result does not have an
    // empty one.
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeColumnDefinition(const ColumnDefinition& c) {
    ByteWriter w;
    w.LenencString(c.Catalog).LenencString(c.Schema).LenencString(c.Table);
    w.LenencString(c.OrgTable).LenencString(c.Name).LenencString(c.OrgName);
    w.LenencInt(kFixedFieldsLength).Int2(c.CharacterSet).Int4(c.ColumnLength).Int1(c.Type);
    w.Int2(c.Flags).Int1(c.Decimals).Int2(0);
    return w.Take();
}

DecodeFailure DecodeTextRow(std::string_view payload, std::size_t columns, TextRowView& row) {
    row.clear();
    // Every entry takes at least one byte, so the payload bounds the count.
    if (columns > payload.size()) return DecodeFailure::TooShort;
    ByteReader r(payload);
    // For two columns, the payload 01 61 FB gives "a" and then NULL.
    for (std::size_t i = 0; i < columns && r.ok(); ++i) row.push_back(r.LenencStringOrNull());
    const DecodeFailure failure = r.Finish();
    if (failure != DecodeFailure::None) row.clear();
    return failure;
}

Decoded<TextRow> DecodeTextRow(std::string_view payload, std::size_t columns) {
    Decoded<TextRow> out;
    TextRowView views;
    out.Failure = DecodeTextRow(payload, columns, views);
    // After a failure views is empty, so the copied row is empty too.
    out.Value.reserve(views.size());
    for (const auto& value : views) {
        if (value) {
            out.Value.emplace_back(std::string(*value));
        } else {
            out.Value.emplace_back(std::nullopt);
        }
    }
    return out;
}

std::string EncodeTextRow(const TextRow& row) {
    ByteWriter w;
    for (const auto& value : row) {
        // An empty string and NULL stay distinct on the wire: a length byte 0x00 against 0xFB.
        if (value) {
            w.LenencString(*value);
        } else {
            w.LenencNull();
        }
    }
    return w.Take();
}

Decoded<std::string> DecodeLocalInfileRequest(std::string_view payload) {
    Decoded<std::string> out;
    ByteReader r(payload);
    if (r.Int1() != kLocalInfileHeader) r.Fail(DecodeFailure::BadValue);
    out.Value = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value.clear();
    return out;
}

// The name carries no length and no terminator; it ends where the payload ends.
std::string EncodeLocalInfileRequest(std::string_view fileName) {
    std::string out(1, static_cast<char>(kLocalInfileHeader));
    out.append(fileName);
    return out;
}

}  // namespace connstr::codec
