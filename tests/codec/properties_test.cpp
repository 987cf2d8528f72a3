// The decoder properties that the fuzz targets stop at (support/
// codec_properties.h), held against correct payloads at their extremes: an
// oracle that rejects correct output would make fuzzing fail at random.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/codec_properties.h"
#include "support/hex.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"
#include "util/quote.h"

namespace {

using namespace connstr::codec;

// Every broken property is a failure naming the payload.
class Oracle {
public:
    // The callback captures this, so a copied or moved Oracle would still report through the
    // object it was made from; the tests keep one local Oracle each. payload_ is declared after
    // properties_ and so is built later, which is why the callback reads it at the time of a
    // report.
    Oracle()
        : properties_([this](std::string_view what, std::string_view detail) {
              // ADD_FAILURE is not fatal, so the loop goes on to the remaining payloads. Both
              // excerpts are bounded because some payloads exceed 70,000 bytes; 64 bytes give 128
              // hex digits.
              ADD_FAILURE() << what << ": " << util::Quote(detail.substr(0, 200)) << "\n  payload of "
                            << payload_.size() << " bytes " << testsupport::ToHex(payload_.substr(0, 64));
          }) {}

    // Must be called anew for each payload, or a failure would name the previous one. Only a view
    // is kept, so the string passed has to outlive the check chained to the result.
    const testsupport::CodecProperties& For(std::string_view payload) {
        payload_ = payload;
        return properties_;
    }

private:
    testsupport::CodecProperties properties_;
    std::string_view payload_;
};

std::string Bytes(std::string_view hex) { return testsupport::Hex(hex); }

// The messages of a server error around the 1,024-byte cut: every byte value
// at the last place kept, at the first place cut and after it, with and
// without a state; dots after the cut, where a greedy reading of the "..."
// mark would take it for message bytes.
TEST(CodecOracles, ServerErrorsAroundTheCut) {
    Oracle oracle;
    // Each payload is 0xFF, the error number in two bytes (low byte first), perhaps "#" with five
    // bytes of state, then the message. 1021 letters and "..." make exactly 1,024 bytes, a full
    // message that ends like a cut one; a fourth dot makes 1,025. After 1,022 letters, a
    // three-byte character has two bytes within the cut and one beyond it; after 1,020, a
    // four-byte one just fits.
    std::vector<std::string> payloads = {
        Bytes("ff1504") + "#HY000" + std::string(1024, 'a') + "....",
        Bytes("ff0000") + std::string(1024, 'a') + ".",
        Bytes("ff0000") + std::string(1023, 'a') + "....",
        Bytes("ff0000") + std::string(1021, 'a') + "...",
        Bytes("ff0000") + std::string(1021, 'a') + "....",
        Bytes("ff0000"),
        Bytes("ff0000") + "#" + std::string(5, '\0'),
        Bytes("ffffff") + "#" + std::string(5, '\xff') + std::string(5000, '\x7f'),
        Bytes("ff0000") + std::string(1022, 'a') + "\xe4\xb8\xad" + "...",  // a character across the cut
        Bytes("ff0000") + std::string(1020, 'a') + "\xf0\x9f\x98\x80" + ".",
    };
    // Messages of dots alone leave nothing but the length to tell message from mark. The lengths
    // lie on both sides of 1,024, and 1,027 is the cut plus a mark of three dots.
    for (const std::size_t length : {0u, 1u, 1023u, 1024u, 1025u, 1027u, 65535u}) {
        payloads.push_back(Bytes("ff0100") + std::string(length, '.'));
        payloads.push_back(Bytes("ff0100") + "#42000" + std::string(length, '\n'));
    }
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Offsets count from 0, so 1023 is the 1,024th byte, the last one kept.
        for (const std::size_t at : {1023u, 1024u, 1025u}) {
            std::string message(1030, '.');
            message[at] = c;
            payloads.push_back(Bytes("ff0100") + message);
            // Here the byte ends the message: with 1023 the message has 1,024 bytes and nothing is
            // cut, with 1024 one byte is over. The state in front must not shift the cut.
            payloads.push_back(Bytes("ff0100") + "#HY000" + message.substr(0, at + 1));
        }
        // The same byte fills the state and a message of one byte, so with '#' the marker is
        // followed by six more of its kind.
        payloads.push_back(Bytes("ff0100") + "#" + std::string(5, c) + std::string(1, c));
    }
    for (const std::string& p : payloads) {
        // ASSERT, not EXPECT: the payloads are meant to be correct, so a refusal means the list
        // itself is off and the test ends there.
        ASSERT_TRUE(DecodeErr(p).ok()) << testsupport::ToHex(p.substr(0, 16));
        oracle.For(p).GenericPackets(p);
    }
}

TEST(CodecOracles, OkAndEofAtTheirExtremes) {
    Oracle oracle;
    // The pairs straddle the steps of a length-encoded integer: 250 is the last value in one byte,
    // 251 takes the prefix 0xFC and two bytes, 0x10000 takes 0xFD and three, 0x1000000 takes 0xFE
    // and eight.
    const std::vector<OkPacket> oks = {
        {},
        {kEofHeader, ~0ull, ~0ull, 0xFFFF, 0xFFFF, std::string(70000, '\xff')},
        {kOkHeader, 250, 251, 0, 0, ""},
        {kOkHeader, 0xFFFF, 0x10000, 1, 1, "\0"},
        {kOkHeader, 0xFFFFFF, 0x1000000, 2, 2, "...."},
    };
    for (const OkPacket& ok : oks) {
        const std::string p = EncodeOk(ok);
        oracle.For(p).GenericPackets(p);
    }
    for (const EofPacket& eof : {EofPacket{}, EofPacket{0xFFFF, 0xFFFF}}) {
        const std::string p = EncodeEof(eof);
        oracle.For(p).GenericPackets(p);
    }
}

TEST(CodecOracles, ColumnsAndRowsAtTheirExtremes) {
    Oracle oracle;
    ColumnDefinition empty;
    empty.Catalog.clear();
    ColumnDefinition full;
    // 251 is the first length that needs the prefix 0xFC, and the text consists of that same byte,
    // so a decoder that lost its place would find prefixes everywhere.
    for (std::string* field : {&full.Catalog, &full.Schema, &full.Table, &full.OrgTable, &full.Name, &full.OrgName}) {
        *field = std::string(251, '\xfc');
    }
    // Has to follow the loop, which would overwrite it. 65,536 is the first length written with
    // the prefix 0xFD.
    full.Name = std::string(65536, '\xfe');
    full.CharacterSet = 0xFFFF;
    full.ColumnLength = 0xFFFFFFFF;
    full.Type = 0xFF;
    full.Flags = 0xFFFF;
    full.Decimals = 0xFF;
    for (const ColumnDefinition& c : {empty, full, ColumnDefinition{}}) {
        const std::string p = EncodeColumnDefinition(c);
        oracle.For(p).ColumnPackets(p);
        // The fixed fields' length, 12, in each of its longer forms too.
        for (const std::string& twelve : {Bytes("fc0c00"), Bytes("fd0c0000"), Bytes("fe0c00000000000000")}) {
            // The encoded definition ends in the length byte 0x0C and the 12 bytes it covers, 13
            // in all. The length byte is replaced and the 12 bytes are put back unchanged.
            const std::string longer = p.substr(0, p.size() - 13) + twelve + p.substr(p.size() - 12);
            ASSERT_TRUE(DecodeColumnDefinition(longer).ok()) << testsupport::ToHex(twelve);
            oracle.For(longer).ColumnPackets(longer);
        }
    }
    // A count of 0 is absent: its byte 0x00 begins an OK packet, not a result set.
    for (const std::uint64_t count : {1ull, 250ull, 251ull, 0xFFFFull, 0x10000ull, ~0ull}) {
        const std::string p = EncodeColumnCount(count);
        oracle.For(p).ColumnPackets(p);
    }

    // NULL is the lone byte 0xFB, while a value holding that byte is written 01 FB. The rows mix
    // the two, so that only the position tells a marker from data.
    const std::vector<TextRow> rows = {
        {},
        {std::nullopt},
        {std::string()},
        {std::string(), std::nullopt, std::string(251, '\xfb'), std::string(65536, '\0')},
        {std::string(1, '\xfb'), std::string(1, '\xff')},
    };
    for (const TextRow& row : rows) {
        const std::string p = EncodeTextRow(row);
        // The payload does not say how many values it holds, so the number of columns is passed
        // along.
        oracle.For(p).TextRow(p, row.size());
    }
}

TEST(CodecOracles, LoginPacketsAtTheirExtremes) {
    Oracle oracle;
    for (const AuthSwitchRequest& request : {AuthSwitchRequest{}, AuthSwitchRequest{"m", std::string(70000, '\0')},
                                             AuthSwitchRequest{std::string(300, '\xff'), ""}}) {
        const std::string p = EncodeAuthSwitch(request);
        oracle.For(p).AuthSwitch(p);
    }
    // The old request names no method, yet it goes through the same check as the newer form.
    const std::string old = EncodeOldAuthSwitch();
    oracle.For(old).AuthSwitch(old);
    for (const std::string& data : {std::string(), std::string(1, '\0'), std::string(70000, '\x01')}) {
        const std::string p = EncodeAuthMoreData(data);
        oracle.For(p).AuthMoreData(p);
    }

    Greeting small;
    small.Scramble = std::string(20, '\0');
    small.Capabilities = 0x00000200;  // protocol 4.1 only
    Greeting large;
    large.ProtocolVersion = 0xFF;
    large.ServerVersion = std::string(300, 'v');
    large.ConnectionId = 0xFFFFFFFF;
    large.Scramble = std::string(20, '\xff');
    large.Capabilities = 0xFFFFFFFE;  // CLIENT_MYSQL clear: MariaDB's capabilities follow
    large.Collation = 0xFF;
    large.StatusFlags = 0xFFFF;
    large.MariaDbCapabilities = 0xFFFFFFFF;
    large.AuthMethod = std::string(200, 'm');
    for (const Greeting& g : {small, large}) {
        const std::string p = EncodeGreeting(g);
        oracle.For(p).Greeting(p);
    }
}

}  // namespace
