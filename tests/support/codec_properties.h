// Properties of the packet decoders that hold whatever the payload: shared by
// the fuzz targets (fuzz/), which stop at the first broken one so that
// libFuzzer keeps the input, and the seeded random test (tests/codec), which
// records each as a failure. None of them rebuilds a decoder's output the way
// the decoder does; each says what any correct decoder gives:
// - a refused payload decodes nothing and is a malformed packet; an accepted
//   one, encoded again, decodes to the same value;
// - where the format leaves no choice, an accepted payload encodes back to
//   the same bytes, and a payload cut short or extended is refused;
// - decoded fields lie within the payload, in order, and their lengths add
//   up to the payload's;
// - a server's text reaches the console with every byte as sent or as its
//   \xNN escape, and only bytes that need it escaped.
// Header only: the fuzz targets use it without the test libraries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"
#include "util/utf8.h"

namespace testsupport {

class CodecProperties {
public:
    // Called for each broken property with what broke and a detail.
    using Broken = std::function<void(std::string_view what, std::string_view detail)>;

    explicit CodecProperties(Broken broken) : broken_(std::move(broken)) {}

    bool Check(bool holds, std::string_view what, std::string_view detail = {}) const {
        if (!holds) broken_(what, detail);
        return holds;
    }

    // A refused payload decodes nothing and reports a malformed packet; an
    // accepted one, encoded again, decodes to the same value. Gives whether
    // the payload was accepted.
    template <class T, class Encode, class Decode>
    bool Decoded(const connstr::codec::Decoded<T>& decoded, Encode encode, Decode decode, std::string_view what) const {
        if (!decoded) {
            Check(decoded.Value == T{}, what, "a refused payload decoded something");
            Check(decoded.ToError().Message == connstr::codec::kErrMalformedPacket, what,
                  "a refused payload is not a malformed packet");
            return false;
        }
        const std::string again = encode(decoded.Value);
        const connstr::codec::Decoded<T> redecoded = decode(again);
        Check(redecoded.ok(), what, "the value encoded again is refused");
        Check(redecoded.Value == decoded.Value, what, "the value encoded again decodes differently");
        return true;
    }

    // OK, ERR and EOF packets: the same payload through each decoder.
    void GenericPackets(std::string_view payload) const {
        using namespace connstr::codec;
        const connstr::codec::Decoded<OkPacket> ok = DecodeOk(payload);
        if (Decoded(ok, EncodeOk, DecodeOk, "OK packet")) {
            Check(ok.Value.Header == kOkHeader || ok.Value.Header == kEofHeader, "an OK packet with another header");
            // header, two length-encoded integers of 1 to 9 bytes, status, warnings, info
            Check(payload.ends_with(ok.Value.Info) && payload.size() >= 7 + ok.Value.Info.size() &&
                      payload.size() <= 23 + ok.Value.Info.size(),
                  "an OK packet's info is not the rest of the payload");
        }

        const connstr::codec::Decoded<ServerError> err = DecodeErr(payload);
        if (Decoded(err, EncodeErr, DecodeErr, "ERR packet")) {
            Check(EncodeErr(err.Value) == payload, "an ERR packet encodes to other bytes");
            Check(!err.Value.SqlState || err.Value.SqlState->size() == 5, "an SQL state not of 5 bytes");
            ServerErrorText(err.Value);
        }

        const connstr::codec::Decoded<EofPacket> eof = DecodeEof(payload);
        if (Decoded(eof, EncodeEof, DecodeEof, "EOF packet")) {
            Check(EncodeEof(eof.Value) == payload, "an EOF packet encodes to other bytes");
        }
        if (IsEofPacket(payload)) {
            Check(!payload.empty() && static_cast<unsigned char>(payload[0]) == kEofHeader && payload.size() < 9,
                  "IsEofPacket takes a payload that is no EOF");
        }
    }

    // A server error's text: "Error N", " (STATE)" when the packet has a
    // state, ": MESSAGE"; the state and the message as the server sent them,
    // save that a byte that is a control character or not UTF-8 shows as
    // \xNN (the message keeps its line feeds and tabs), and the message cut
    // after at most 1,024 of its bytes, whole characters only, "..." marking
    // the cut. The error value carries the same text.
    void ServerErrorText(const connstr::codec::ServerError& error) const {
        const std::string text = error.Text();
        ShownServerError(error, text);
        const util::Error value = error.ToError();
        Check(value.Kind == util::ErrorKind::Server && value.ServerNumber == error.Number && value.Message == text,
              "a server error's error value differs from it");
    }

    // `text` as the text of `error`, by the rules of ServerErrorText.
    void ShownServerError(const connstr::codec::ServerError& error, std::string_view text) const {
        std::string_view rest = text;
        const std::string head = "Error " + std::to_string(error.Number);
        if (!Check(rest.starts_with(head), "a server error's text does not begin with its number", text)) return;
        rest.remove_prefix(head.size());
        if (error.SqlState) {
            if (!Check(rest.starts_with(" ("), "a server error's text lacks its state", text)) return;
            rest.remove_prefix(2);
            const std::size_t taken = TakeShown(*error.SqlState, rest, false);
            if (!Check(taken == error.SqlState->size() && rest.starts_with(")"),
                       "a server error's state is not shown as sent", text)) {
                return;
            }
            rest.remove_prefix(1);
        }
        if (!Check(rest.starts_with(": "), "a server error's text lacks the colon before its message", text)) return;
        rest.remove_prefix(2);
        // Either the whole message, or a cut one: its first bytes, then the
        // "..." mark. Which one is told by the length sent, not by the bytes
        // shown, so that a message whose bytes after the cut are dots reads
        // as cut all the same.
        if (error.Message.size() <= kShownBytes) {
            const std::size_t taken = TakeShown(error.Message, rest, true);
            Check(taken == error.Message.size(), "a server error's message is not shown as sent", text);
            Check(rest.empty(), "a server error's text holds more than its message", text);
        } else if (Check(rest.ends_with(kCutMark), "a server error's long message does not end in the cut mark",
                         text)) {
            rest.remove_suffix(kCutMark.size());
            const std::size_t taken = TakeShown(error.Message, rest, true);
            Check(rest.empty() && taken <= kShownBytes && taken + 4 > kShownBytes,
                  "a server error's message is not shown as sent, or cut elsewhere than at 1,024 bytes", text);
        }
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            const std::size_t length = util::DecodeUtf8(text, i, cp);
            if (!Check(length != 0, "a server error's text is not UTF-8", text)) break;
            Check(cp == '\n' || cp == '\t' || (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)),
                  "a control character of the server reaches its text", text);
            i += length;
        }
    }

    // The column count and ColumnDefinition41.
    void ColumnPackets(std::string_view payload) const {
        using namespace connstr::codec;
        const connstr::codec::Decoded<std::uint64_t> count = DecodeColumnCount(payload);
        if (Decoded(count, EncodeColumnCount, DecodeColumnCount, "column count")) {
            Check(count.Value >= 1, "a column count of 0 is accepted");
            Check(payload.size() == LenencSize(payload), "a column count with more or fewer bytes than its form");
        }

        const connstr::codec::Decoded<ColumnDefinition> column = DecodeColumnDefinition(payload);
        if (!Decoded(column, EncodeColumnDefinition, DecodeColumnDefinition, "column definition")) return;
        const ColumnDefinition& c = column.Value;
        // Six length-encoded strings, in order, each after its length of 1 to
        // 9 bytes; then the fixed fields' length, 12 in any of its forms
        // (0C, FC 0C 00, FD 0C 00 00, FE 0C and seven zero bytes), and the 12
        // bytes of fixed fields, the last thing in the payload. `ends` holds
        // where the strings so far may end, for every way of placing them.
        std::vector<std::size_t> ends = {0};
        for (const std::string* field : {&c.Catalog, &c.Schema, &c.Table, &c.OrgTable, &c.Name, &c.OrgName}) {
            std::vector<std::size_t> next;
            for (const std::size_t end : ends) {
                for (std::size_t at = end + 1; at <= end + 9 && at + field->size() <= payload.size(); ++at) {
                    if (payload.substr(at, field->size()) == *field) next.push_back(at + field->size());
                }
            }
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            ends = std::move(next);
        }
        const bool placed = std::any_of(ends.begin(), ends.end(), [&payload](std::size_t end) {
            return payload.size() >= end + 13 && IsLenencTwelve(payload.substr(end, payload.size() - 12 - end));
        });
        if (!Check(placed,
                   "a column definition's fields are not where their lengths say, do not fill it, or the "
                   "fixed fields' length is not 12")) {
            return;
        }
        const std::string_view fixed = payload.substr(payload.size() - 12);
        const auto le = [&fixed](std::size_t from, std::size_t bytes) {
            std::uint64_t value = 0;
            for (std::size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(fixed[from + i]);
            return value;
        };
        Check(c.CharacterSet == le(0, 2) && c.ColumnLength == le(2, 4) && c.Type == le(6, 1) && c.Flags == le(7, 2) &&
                  c.Decimals == le(9, 1),
              "a column definition's fixed fields are not its last 12 bytes");
        RefusedCutOrExtended(payload, DecodeColumnDefinition, "column definition");
    }

    // A text row of `columns` values.
    void TextRow(std::string_view payload, std::size_t columns) const {
        using namespace connstr::codec;
        const auto decode = [columns](std::string_view p) { return DecodeTextRow(p, columns); };
        const connstr::codec::Decoded<connstr::codec::TextRow> row = decode(payload);
        if (!Decoded(row, EncodeTextRow, decode, "text row")) return;
        Check(row.Value.size() == columns, "a row with another number of values");
        Check(!DecodeTextRow(payload, columns + 1).ok(), "a row is accepted with one column more");
        if (columns > 0) Check(!DecodeTextRow(payload, columns - 1).ok(), "a row is accepted with one column less");
        RefusedCutOrExtended(payload, decode, "text row");
    }

    // The method switch request, old and new style: an accepted one encodes
    // back to exactly the same bytes; only the lone 0xFE byte is the old style.
    void AuthSwitch(std::string_view payload) const {
        using namespace connstr::codec;
        if (IsOldAuthSwitch(payload)) {
            Check(payload == EncodeOldAuthSwitch(), "IsOldAuthSwitch takes more than the lone 0xFE byte");
        }
        const connstr::codec::Decoded<AuthSwitchRequest> request = DecodeAuthSwitch(payload);
        if (Decoded(request, EncodeAuthSwitch, DecodeAuthSwitch, "method switch")) {
            Check(EncodeAuthSwitch(request.Value) == payload, "a method switch encodes to other bytes");
            Check(request.Value.Method.find('\0') == std::string::npos, "a method name holds a zero byte");
        }
    }

    // The "more data" packet of authentication: an accepted one encodes back
    // to exactly the same bytes.
    void AuthMoreData(std::string_view payload) const {
        using namespace connstr::codec;
        const auto encode = [](const std::string& more) { return EncodeAuthMoreData(more); };
        const connstr::codec::Decoded<std::string> more = DecodeAuthMoreData(payload);
        if (Decoded(more, encode, DecodeAuthMoreData, "more data")) {
            Check(encode(more.Value) == payload, "more data encodes to other bytes");
        }
    }

    // The server greeting: a refused greeting decodes nothing; an accepted
    // one encodes and decodes to itself; the checked reading (ReadGreeting)
    // accepts only what decodes, with the same value, and refuses with one of
    // its messages or the server's error.
    void Greeting(std::string_view payload) const {
        using namespace connstr::codec;
        const connstr::codec::Decoded<connstr::codec::Greeting> decoded = DecodeGreeting(payload);
        // The encoder always writes the full layout: from a very old greeting
        // (it ends after the capability flags) it adds a second scramble part.
        const bool oldLayout = decoded.ok() && payload.size() == decoded.Value.ServerVersion.size() + 17;
        const auto decodeAgain = [oldLayout](std::string_view again) {
            connstr::codec::Decoded<connstr::codec::Greeting> d = DecodeGreeting(again);
            if (oldLayout) d.Value.Scramble.resize(8);
            return d;
        };
        Decoded(decoded, EncodeGreeting, decodeAgain, "greeting");

        const util::Result<connstr::codec::Greeting> read = ReadGreeting(payload);
        if (read) {
            Check(decoded.ok() && read.value() == decoded.Value, "ReadGreeting accepts what does not decode");
            Check(read->ProtocolVersion >= 10, "ReadGreeting accepts a version below 10");
            return;
        }
        const std::string& message = read.error().Message;
        if (read.error().Kind == util::ErrorKind::Server) {
            const connstr::codec::Decoded<ServerError> err = DecodeErr(payload);
            Check(err.ok() && message == err.Value.Text(), "a greeting's server error is not the ERR packet", message);
            return;
        }
        Check(message == kErrMalformedPacket || message == kErrNoProtocol41 ||
                  message.starts_with("unsupported protocol version "),
              "ReadGreeting refuses with an unknown message", message);
    }

private:
    static constexpr std::size_t kShownBytes = 1024;
    static constexpr std::string_view kCutMark = "...";

    // The bytes of a length-encoded integer that begins `payload`.
    static std::size_t LenencSize(std::string_view payload) {
        if (payload.empty()) return 0;
        switch (static_cast<unsigned char>(payload[0])) {
            case 0xFC: return 3;
            case 0xFD: return 4;
            case 0xFE: return 9;
            default: return 1;
        }
    }

    // Whether `bytes` are the number 12 as a length-encoded integer, in any
    // of its forms: one byte, or a marker (FC, FD, FE) and 2, 3 or 8 bytes.
    static bool IsLenencTwelve(std::string_view bytes) {
        if (bytes.empty()) return false;
        const std::size_t size = LenencSize(bytes);
        if (bytes.size() != size) return false;
        if (size == 1) return bytes[0] == '\x0c';
        return bytes[1] == '\x0c' && bytes.find_first_not_of('\0', 2) == std::string_view::npos;
    }

    // Walks `sent` along `shown`, where each byte stands as sent or as "\xNN"
    // (lower-case hexadecimal); takes what matched off `shown` and gives how
    // many bytes of `sent` it covers. A byte may be escaped only when it is a
    // control byte or not ASCII; line feed and tab only when the text does
    // not keep its lines, and then they must be.
    std::size_t TakeShown(std::string_view sent, std::string_view& shown, bool keepLines) const {
        static constexpr char kHex[] = "0123456789abcdef";
        std::size_t i = 0;
        std::size_t j = 0;
        for (; i < sent.size(); ++i) {
            const auto c = static_cast<unsigned char>(sent[i]);
            const bool lineByte = c == '\n' || c == '\t';
            if (j < shown.size() && shown[j] == sent[i] && (keepLines || !lineByte)) {
                ++j;
                continue;
            }
            const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            if (shown.substr(j, 4) != std::string_view(escaped, 4)) break;
            Check((c < 0x20 || c >= 0x7F) && !(keepLines && lineByte), "a byte escaped that needs no escape",
                  std::string(shown));
            j += 4;
        }
        shown.remove_prefix(j);
        return i;
    }

    // A payload one byte shorter, or with a byte more, is refused.
    template <class Decode>
    void RefusedCutOrExtended(std::string_view payload, Decode decode, std::string_view what) const {
        if (!payload.empty())
            Check(!decode(payload.substr(0, payload.size() - 1)).ok(), what, "accepted one byte short");
        Check(!decode(std::string(payload) + '\0').ok(), what, "accepted with a byte more");
    }

    Broken broken_;
};

}  // namespace testsupport
