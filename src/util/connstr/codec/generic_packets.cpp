/*
 * Translates the three generic responses between bytes and structs, and turns a server error into
 * the program's own error value. Each decoder reads its fields in wire order, notes a wrong header
 * as a failure, and takes the verdict once at the end from the reader. A failed decode hands back
 * a default value, so no half-read fields reach the caller. The encoders write the same fields in
 * the same order.
 */
#include "util/connstr/codec/generic_packets.h"

#include "util/quote.h"

namespace connstr::codec {

// Number 1045 with state 28000 gives "Error 1045 (28000): " and then the message.
std::string ServerError::Text() const {
    std::string text = "Error " + std::to_string(Number);
    if (SqlState) {
        text += " (" + util::PeerText(*SqlState) + ")";
    }
    text += ": " + util::PeerText(Message, util::PeerLines::Keep);
    return text;
}

util::Error ServerError::ToError() const {
    util::Error error(Text(), util::ErrorKind::Server);
    error.ServerNumber = Number;
    return error;
}

std::optional<std::uint8_t> FirstByte(std::string_view payload) {
    if (payload.empty()) return std::nullopt;
    // The cast matters where char is signed: 0xFF would otherwise come out as -1 and match no
    // header constant.
    return static_cast<std::uint8_t>(payload.front());
}

Decoded<ServerError> DecodeErr(std::string_view payload) {
    Decoded<ServerError> out;
    ByteReader r(payload);
    if (r.Int1() != kErrHeader) r.Fail(DecodeFailure::BadValue);
    out.Value.Number = r.Int2();
    // The marker is only peeked at, because without it this byte already belongs to the message.
    if (r.Peek() == std::uint8_t{'#'}) {
        r.Int1();
        out.Value.SqlState = std::string(r.Bytes(5));
    }
    out.Value.Message = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeErr(const ServerError& error) {
    ByteWriter w;
    w.Int1(kErrHeader).Int2(error.Number);
    if (error.SqlState) {
        // The decoder takes exactly five bytes after the marker, so a shorter state is padded with
        // spaces and a longer one is cut: "HY" is sent as "HY" and three spaces.
        w.Int1('#').Bytes(std::string(*error.SqlState).append(5, ' ').substr(0, 5));
    }
    return w.Bytes(error.Message).Take();
}

Decoded<OkPacket> DecodeOk(std::string_view payload) {
    Decoded<OkPacket> out;
    ByteReader r(payload);
    out.Value.Header = r.Int1();
    // Either header is accepted and kept in the value, so the caller can tell a plain OK from one
    // that ends a result set.
    if (out.Value.Header != kOkHeader && out.Value.Header != kEofHeader) r.Fail(DecodeFailure::BadValue);
    out.Value.AffectedRows = r.LenencInt();
    out.Value.LastInsertId = r.LenencInt();
    out.Value.StatusFlags = r.Int2();
    out.Value.Warnings = r.Int2();
    out.Value.Info = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeOk(const OkPacket& ok) {
    ByteWriter w;
    w.Int1(ok.Header).LenencInt(ok.AffectedRows).LenencInt(ok.LastInsertId);
    w.Int2(ok.StatusFlags).Int2(ok.Warnings).Bytes(ok.Info);
    return w.Take();
}

Decoded<EofPacket> DecodeEof(std::string_view payload) {
    Decoded<EofPacket> out;
    ByteReader r(payload);
    if (r.Int1() != kEofHeader) r.Fail(DecodeFailure::BadValue);
    out.Value.Warnings = r.Int2();
    out.Value.StatusFlags = r.Int2();
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeEof(const EofPacket& eof) {
    ByteWriter w;
    return w.Int1(kEofHeader).Int2(eof.Warnings).Int2(eof.StatusFlags).Take();
}

// As a length prefix, 0xFE is followed by an eight-byte integer, so a row starting with it has at
// least 1 + 8 = 9 bytes. An empty payload compares unequal and gives false.
bool IsEofPacket(std::string_view payload) { return FirstByte(payload) == kEofHeader && payload.size() < 9; }

}  // namespace connstr::codec
