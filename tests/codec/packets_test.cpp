/*
 * Checks the codec's encoders and decoders against packets written out in hex and against each
 * other's output. The two greeting constants are the starting point for the greeting tests, which
 * decode them whole, cut them short or clear one bit in a copy. Handshake responses, error, OK and
 * EOF packets, authentication packets, commands, column definitions and rows are compared byte for
 * byte, taken through a round trip, or both. Refusals are checked by their exact failure value or
 * message where the caller can tell them apart. The last tests look up collations by name and by
 * id. No test changes anything another one reads, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/collation.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

// A MariaDB 10.11 greeting as it comes off the wire: CLIENT_MYSQL clear,
// extended capabilities in the reserved bytes, no TLS.
// clang-format off
const std::string kMariaDbGreeting = Hex(
    "0a" "352e352e352d31302e31312e362d4d6172696144422d302b6465623132753100"  // 5.5.5-10.11.6-MariaDB-0+deb12u1
    "2a000000" "3132333435363738" "00" "fef7" "2d" "0200" "ff81" "15"
    "000000000000" "1d000000" "6162636465666768696a6b6c00"
    "6d9d5876eb4b8f4d9fbc0e90fe48cc0930bd30dac3f6");  // mysql_native_password
// clang-format on

// A MySQL 8 greeting naming caching_sha2_password, every capability offered.
// clang-format off
const std::string kMySqlGreeting = Hex(
    "0a" "382e302e333600" "07000000" "0102030405060708" "00" "ffff" "ff" "0200" "ffdf" "15"
    "00000000000000000000" "09101112131415161718192000"
    "63616368696e675f736861325f70617373776f726400");  // caching_sha2_password
// clang-format on

struct GreetingCase {
    const char* Name;
    std::string Payload;
    std::string Version;
    // Both parts joined, without the zero that ends the second: 12345678 and abcdefghijkl make the
    // twenty bytes of the MariaDB case.
    std::string Scramble;
    std::string Method;
    // Put together from two halves that lie apart on the wire, each low byte first: fef7 before
    // the collation and ff81 after the status flags give 0x81FFF7FE.
    std::uint32_t Capabilities;
    // Zero when the greeting has CLIENT_MYSQL set; otherwise read from the last four reserved
    // bytes, where 1d000000 gives 0x1D.
    std::uint32_t MariaDbCapabilities;
};

// Decoding must accept greetings that end early at a permitted place, as well as complete ones.
TEST(Greeting, DecodesCapturedLayouts) {
    // The third case drops only the last zero, so the method name runs to the end of the payload.
    // The fourth stops after the lower capability half, 0082 or 0x8200, and must still decode,
    // with an eight-byte scramble and an empty method name.
    const GreetingCase cases[] = {
        {"MariaDB", kMariaDbGreeting, "5.5.5-10.11.6-MariaDB-0+deb12u1", "12345678abcdefghijkl",
         "mysql_native_password", 0x81FFF7FE, 0x1D},
        {"MySQL 8", kMySqlGreeting, "8.0.36", Hex("0102030405060708091011121314151617181920"), "caching_sha2_password",
         0xDFFFFFFF, 0},
        {"method name without terminator", kMySqlGreeting.substr(0, kMySqlGreeting.size() - 1), "8.0.36",
         Hex("0102030405060708091011121314151617181920"), "caching_sha2_password", 0xDFFFFFFF, 0},
        // clang-format off
        {"very old layout ends after the capabilities", Hex("0a" "3400" "01000000" "6162636465666768" "00" "0082"),
         // clang-format on
         "4", "abcdefgh", "", 0x8200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto decoded = DecodeGreeting(c.Payload);
        // A failed ASSERT leaves the whole test, so the value is not compared after a refused
        // decode; the cases after it do not run either.
        ASSERT_TRUE(decoded.ok()) << DescribeDecodeFailure(decoded.Failure);
        EXPECT_EQ(decoded.Value.ServerVersion, c.Version);
        // Compared as hex because the MySQL scramble holds unprintable bytes, which would make a
        // failure hard to read.
        EXPECT_EQ(ToHex(decoded.Value.Scramble), ToHex(c.Scramble));
        EXPECT_EQ(decoded.Value.AuthMethod, c.Method);
        EXPECT_EQ(decoded.Value.Capabilities, c.Capabilities);
        EXPECT_EQ(decoded.Value.MariaDbCapabilities, c.MariaDbCapabilities);
    }
    // Fields the table has no column for: 2a000000 is 42 with the low byte first, 2d is 45, and
    // 0200 is 2, the autocommit flag.
    const auto mariaDb = DecodeGreeting(kMariaDbGreeting);
    EXPECT_EQ(mariaDb.Value.ConnectionId, 42u);
    EXPECT_EQ(mariaDb.Value.Collation, 45);
    EXPECT_EQ(mariaDb.Value.StatusFlags, SERVER_STATUS_AUTOCOMMIT);
}

TEST(Greeting, EncodeRoundTrips) {
    Greeting g;
    g.ServerVersion = "8.4.0";
    g.ConnectionId = 9;
    // Exactly twenty bytes, eight in the first part and twelve in the second, so it comes back
    // unchanged; a shorter one would come back with zeros added and fail the comparison below.
    g.Scramble = "ABCDEFGHIJKLMNOPQRST";
    // CLIENT_MYSQL has to be clear here: the reserved bytes carry the MariaDB capabilities only
    // then, and 0x1234 could not be expected back with the bit set.
    g.Capabilities = 0xDFFFFFFF & ~CLIENT_MYSQL;
    g.MariaDbCapabilities = 0x1234;
    g.Collation = 255;
    g.StatusFlags = 2;
    g.AuthMethod = "mysql_native_password";
    const auto decoded = DecodeGreeting(EncodeGreeting(g));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.Value.Scramble, g.Scramble);
    EXPECT_EQ(decoded.Value.Capabilities, g.Capabilities);
    EXPECT_EQ(decoded.Value.MariaDbCapabilities, g.MariaDbCapabilities);
    EXPECT_EQ(decoded.Value.AuthMethod, g.AuthMethod);
    EXPECT_EQ(decoded.Value.Collation, 255);
}

struct ReadGreetingCase {
    const char* Name;
    std::string Payload;
    const char* Error;  // nullptr: accepted
    // Kind and Number are compared only for refused greetings; in the accepted case they are
    // fillers.
    util::ErrorKind Kind;
    std::uint16_t Number;
};

// ReadGreeting goes further than DecodeGreeting: it turns an error packet sent in place of a
// greeting into a server error, and refuses servers without the 4.1 protocol.
TEST(Greeting, ChecksBeforeUse) {
    std::string noProtocol41 = kMySqlGreeting;
    // The sum skips the protocol byte, "8.0.36" with its zero, the connection id, the first
    // scramble part, the filler and the low capability byte. It gives offset 22, where ff becomes
    // fd. A version string of another length would move the offset.
    noProtocol41[1 + 7 + 4 + 8 + 1 + 1] &= ~0x02;  // capability_flags_1, high byte: bit 9
    // The error codes are low byte first: 1004 is 0x0410, or 1040, and 6a04 is 1130. The 23 is the
    // '#' that announces a five-character state; without it the message starts right after the
    // code. The cut at 40 bytes keeps the 39 bytes up to the end of the reserved ones and a single
    // byte of the second scramble part.
    const ReadGreetingCase cases[] = {
        {"MySQL 8", kMySqlGreeting, nullptr, util::ErrorKind::Plain, 0},
        {"protocol 9",
         Hex("09"
             "332e323300"
             "01000000"),
         "unsupported protocol version 9. Version 10 or higher is required", util::ErrorKind::Plain, 0},
        {"no PROTOCOL_41", noProtocol41, "MySQL server does not support required protocol 41+", util::ErrorKind::Plain,
         0},
        {"error with state",
         Hex("ff1004"
             "23"
             "3038303034") +
             "Too many connections",
         "Error 1040 (08004): Too many connections", util::ErrorKind::Server, 1040},
        {"error without state", Hex("ff6a04") + "Host '10.0.0.9' is not allowed to connect to this MariaDB server",
         "Error 1130: Host '10.0.0.9' is not allowed to connect to this MariaDB server", util::ErrorKind::Server, 1130},
        {"cut inside the scramble", kMySqlGreeting.substr(0, 40), "malformed packet", util::ErrorKind::Plain, 0},
        {"cut inside the version", Hex("0a3838"), "malformed packet", util::ErrorKind::Plain, 0},
        {"empty", std::string(), "malformed packet", util::ErrorKind::Plain, 0},
        {"error packet cut in the code", Hex("ff10"), "malformed packet", util::ErrorKind::Plain, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto result = ReadGreeting(c.Payload);
        if (!c.Error) {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on an accepted greeting.
            EXPECT_TRUE(result.ok()) << result.error().Message;
            continue;
        }
        // Has to stop the test when a greeting is wrongly accepted, because the lines below read
        // error(), which has a meaning only for a refusal.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().Message, c.Error);
        EXPECT_EQ(result.error().Kind, c.Kind);
        EXPECT_EQ(result.error().ServerNumber, c.Number);
    }
}

TEST(HandshakeResponse, LayoutByteForByte) {
    HandshakeResponse r;
    // The four flags add up to 0x00088208, written low byte first as 08820800. They also decide
    // the layout: a one-byte length before the authentication response, then the database, then
    // the method name.
    r.Capabilities = CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH | CLIENT_CONNECT_WITH_DB;
    r.Collation = 45;
    r.UserName = "root";
    r.AuthResponse = "0123456789abcdefghij";
    r.DatabaseName = "qan";
    r.AuthMethod = "mysql_native_password";
    const auto encoded = EncodeHandshakeResponse(r);
    ASSERT_TRUE(encoded.ok());
    // After the capabilities come four bytes of maximum packet size, the collation 2d and 23 zero
    // bytes, here 46 hex digits. The strings with a final zero are built with an explicit length,
    // since the plain constructor would stop before that zero. The 14 is the length twenty.
    EXPECT_EQ(ToHex(encoded.value()),
              "08820800"
              "00000000"
              "2d" +
                  std::string(46, '0') + ToHex(std::string("root\0", 5)) + "14" + ToHex("0123456789abcdefghij") +
                  ToHex(std::string("qan\0", 4)) + ToHex(std::string("mysql_native_password\0", 22)));

    // The first 32 bytes are the TLS request.
    const std::string ssl = EncodeSslRequest({r.Capabilities | CLIENT_SSL, 0, 45});
    EXPECT_EQ(ssl.size(), kSslRequestSize);
    // Only the second byte differs from the response above: CLIENT_SSL is 0x800, which turns 82
    // into 8a.
    EXPECT_EQ(ToHex(ssl),
              "088a0800"
              "00000000"
              "2d" +
                  std::string(46, '0'));
    EXPECT_TRUE(IsSslRequest(ssl));
    // The full response begins with the same fixed fields but lacks CLIENT_SSL and goes on past 32
    // bytes, so it must not be taken for a TLS request.
    EXPECT_FALSE(IsSslRequest(encoded.value()));
    const auto decodedSsl = DecodeSslRequest(ssl);
    ASSERT_TRUE(decodedSsl.ok());
    EXPECT_EQ(decodedSsl.Value.Capabilities, r.Capabilities | CLIENT_SSL);
}

TEST(HandshakeResponse, AuthResponseLengthForms) {
    HandshakeResponse r;
    r.UserName = "u";
    // More than the 255 a single length byte can hold, so the result depends on whether the
    // length-encoded form is agreed on.
    r.AuthResponse = std::string(300, 'p');
    r.AuthMethod = "mysql_clear_password";

    // With the LENENC flag the length 300 takes three bytes, fc2c01, and the whole response must
    // come back.
    r.Capabilities =
        CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH | CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA;
    const auto lenenc = EncodeHandshakeResponse(r);
    ASSERT_TRUE(lenenc.ok());
    const auto decoded = DecodeHandshakeResponse(lenenc.value());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.Value.AuthResponse, r.AuthResponse);
    EXPECT_EQ(decoded.Value.AuthMethod, r.AuthMethod);

    r.Capabilities &= ~CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA;
    EXPECT_FALSE(EncodeHandshakeResponse(r).ok());  // one length byte cannot carry 300

    // The user name ends at a zero on the wire, so one inside it would cut the name to "a" and
    // shift the fields after it. The encoder has to refuse it.
    r.UserName = std::string("a\0b", 3);
    // Short enough for one length byte, so that only the user name can be the reason for the
    // refusal.
    r.AuthResponse = "x";
    EXPECT_FALSE(EncodeHandshakeResponse(r).ok());
}

struct ErrCase {
    const char* Name;
    ServerError Error;
    const char* Text;
};

// The state is optional, and its brackets go with it; an empty message still leaves the colon and
// the space after it.
TEST(ServerErrorText, WithAndWithoutState) {
    const ErrCase cases[] = {
        {"with state", {1096, "HY000", "No tables used"}, "Error 1096 (HY000): No tables used"},
        {"without state", {1045, std::nullopt, "Access denied"}, "Error 1045: Access denied"},
        {"empty message", {1792, "25006", ""}, "Error 1792 (25006): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Error.Text(), c.Text);
        const util::Error e = c.Error.ToError();
        EXPECT_EQ(e.Message, c.Text);
        EXPECT_EQ(e.Kind, util::ErrorKind::Server);
        EXPECT_EQ(e.ServerNumber, c.Error.Number);
        // Comparing the text after a round trip covers number, state and message at once,
        // including that a packet without a state does not gain one.
        const auto back = DecodeErr(EncodeErr(c.Error));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.Value.Text(), c.Text);
    }
    // The documented example: error 1096, state HY000.
    const std::string wire = Hex("ff4804234859303030") + "No tables used";
    // The bytes 4804 are 0x0448, or 1096, followed by '#' and HY000 in ASCII.
    EXPECT_EQ(DecodeErr(wire).Value.Text(), "Error 1096 (HY000): No tables used");
}

TEST(GenericPackets, OkAndEof) {
    const std::string okWire = Hex("00 01 00 0200 0000");
    const auto ok = DecodeOk(okWire);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.Value.AffectedRows, 1u);
    EXPECT_EQ(ok.Value.StatusFlags, SERVER_STATUS_AUTOCOMMIT);
    // Encoding must give the same bytes, which holds because both counts were already in their
    // shortest form.
    EXPECT_EQ(EncodeOk(ok.Value), okWire);

    // Affected rows and insert id in longer length-encoded forms: fc takes two bytes, 0001 or 256,
    // and fd takes three, 000001 or 65536. Status and warnings follow as two bytes each, and the
    // rest is the info text.
    const std::string info = Hex("00 fc0001 fd000001 0a00 0100") + "Rows matched: 1";
    const auto withInfo = DecodeOk(info);
    ASSERT_TRUE(withInfo.ok());
    EXPECT_EQ(withInfo.Value.AffectedRows, 256u);
    EXPECT_EQ(withInfo.Value.LastInsertId, 65536u);
    EXPECT_EQ(withInfo.Value.Warnings, 1);
    EXPECT_EQ(withInfo.Value.Info, "Rows matched: 1");

    // The status flags are cut after their first byte.
    EXPECT_EQ(DecodeOk(Hex("00 01 00 02")).Failure, DecodeFailure::TooShort);

    // The documented example: 0 warnings, status AUTOCOMMIT.
    const auto eof = DecodeEof(Hex("fe 0000 0200"));
    ASSERT_TRUE(eof.ok());
    EXPECT_EQ(eof.Value.StatusFlags, SERVER_STATUS_AUTOCOMMIT);
    EXPECT_EQ(eof.Value.Warnings, 0);
    EXPECT_EQ(DecodeEof(Hex("fe 0000 0200 00")).Failure, DecodeFailure::TrailingBytes);
    EXPECT_EQ(DecodeEof(Hex("fe 0000")).Failure, DecodeFailure::TooShort);
    EXPECT_TRUE(IsEofPacket(Hex("fe 0000 0200")));
    // A row can start with fe as well, when its first value has a nine-byte length: here the
    // length 3 and then "abc". The first byte alone therefore does not make a packet an EOF; its
    // size counts too.
    EXPECT_FALSE(IsEofPacket(Hex("fe 0300000000000000 616263")));
}

TEST(AuthPackets, SwitchAndMoreData) {
    const auto sw =
        DecodeAuthSwitch(EncodeAuthSwitch({"mysql_native_password", "01234567890123456789" + std::string(1, '\0')}));
    ASSERT_TRUE(sw.ok());
    EXPECT_EQ(sw.Value.Method, "mysql_native_password");
    // The zero after the twenty scramble bytes is kept as data; the decoder does not strip it.
    EXPECT_EQ(sw.Value.Data.size(), 21u);

    EXPECT_EQ(DecodeAuthSwitch(Hex("fe") + "no_terminator").Failure, DecodeFailure::TooShort);
    EXPECT_TRUE(IsOldAuthSwitch(EncodeOldAuthSwitch()));
    // The old request carries no method name, so the two kinds must be told apart before decoding.
    EXPECT_FALSE(DecodeAuthSwitch(EncodeOldAuthSwitch()).ok());

    const auto more = DecodeAuthMoreData(Hex("01 04"));
    ASSERT_TRUE(more.ok());
    // The leading 01 marks the packet and is not part of the data returned.
    EXPECT_EQ(more.Value, Hex("04"));
    EXPECT_EQ(EncodeAuthMoreData("pem"), Hex("01") + "pem");
}

TEST(TextPackets, Commands) {
    EXPECT_EQ(EncodeQuery("SELECT 1"), Hex("03") + "SELECT 1");
    EXPECT_EQ(ToHex(EncodePing()), "0e");
    EXPECT_EQ(ToHex(EncodeQuit()), "01");
    const auto command = DecodeCommand(EncodeQuery("SELECT VERSION()"));
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(command.Value.Code, kComQuery);
    EXPECT_EQ(command.Value.Argument, "SELECT VERSION()");
}

TEST(TextPackets, ColumnCountDefinitionAndRows) {
    EXPECT_EQ(DecodeColumnCount(Hex("02")).Value, 2u);
    EXPECT_EQ(DecodeColumnCount(Hex("fc0001")).Value, 256u);
    EXPECT_EQ(DecodeColumnCount(Hex("0200")).Failure, DecodeFailure::TrailingBytes);
    // The byte fb stands for NULL in a row and opens a local file request, so it cannot be a
    // count.
    EXPECT_EQ(DecodeColumnCount(Hex("fb")).Failure, DecodeFailure::BadValue);
    // The prefix fc calls for two bytes and only one is there.
    EXPECT_EQ(DecodeColumnCount(Hex("fc00")).Failure, DecodeFailure::TooShort);

    ColumnDefinition c;
    c.Schema = "qan_fat";
    c.Table = "s";
    c.OrgTable = "STATISTICS";
    c.Name = "INDEX_NAME";
    c.OrgName = "INDEX_NAME";
    c.CharacterSet = 45;
    c.ColumnLength = 256;
    c.Type = 0xFD;
    c.Flags = 1;
    const std::string wire = EncodeColumnDefinition(c);
    const auto decoded = DecodeColumnDefinition(wire);
    ASSERT_TRUE(decoded.ok());
    // The test sets no catalog, yet the packet carries "def".
    EXPECT_EQ(decoded.Value.Catalog, "def");
    EXPECT_EQ(decoded.Value.Table, "s");
    EXPECT_EQ(decoded.Value.Name, "INDEX_NAME");
    EXPECT_EQ(decoded.Value.CharacterSet, 45);
    EXPECT_EQ(decoded.Value.ColumnLength, 256u);
    EXPECT_EQ(decoded.Value.Type, 0xFD);
    EXPECT_EQ(DecodeColumnDefinition(wire + "x").Failure, DecodeFailure::TrailingBytes);
    EXPECT_EQ(DecodeColumnDefinition(wire.substr(0, wire.size() - 1)).Failure, DecodeFailure::TooShort);

    // One value of each awkward kind: NULL, which becomes the lone byte fb; bytes that are not
    // valid UTF-8 and include a zero; and an empty string, which becomes the length 00 and must
    // stay distinct from NULL.
    const TextRow row{std::string("a"), std::nullopt, std::string("\xff\xfe\x00", 3), std::string()};
    const std::string rowWire = EncodeTextRow(row);
    EXPECT_EQ(ToHex(rowWire),
              "0161"
              "fb"
              "03fffe00"
              "00");
    // A row does not say how many values it has, so the caller passes the column count. One too
    // few leaves bytes over, one too many runs out of them.
    const auto back = DecodeTextRow(rowWire, 4);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.Value, row);
    EXPECT_EQ(DecodeTextRow(rowWire, 3).Failure, DecodeFailure::TrailingBytes);
    EXPECT_EQ(DecodeTextRow(rowWire, 5).Failure, DecodeFailure::TooShort);
    // A count far beyond what the eight payload bytes can hold must end as a plain refusal; making
    // room for 2^30 values first would take gigabytes.
    EXPECT_EQ(DecodeTextRow(rowWire, 1u << 30).Failure, DecodeFailure::TooShort);
}

// The fixed fields of a column definition are announced as 12 bytes; any
// other length is refused, even with 12 bytes after it. The 12 may come in
// a longer form of the length-encoded integer.
TEST(TextPackets, ColumnDefinitionFixedFieldsLength) {
    ColumnDefinition c;
    c.Name = "a";
    const std::string wire = EncodeColumnDefinition(c);
    const std::size_t at = wire.size() - 13;  // the 0C before the 12 fixed bytes
    // Guards the offset: if the layout's tail changed, the cases below would overwrite some other
    // byte and prove nothing.
    ASSERT_EQ(wire[at], '\x0c');
    struct Case {
        const char* Name;
        std::string Length;
        DecodeFailure Failure;
    };
    // The value fd0c0001 is 65548, whose low sixteen bits are 12, so a length narrowed before the
    // comparison would wrongly pass.
    const Case cases[] = {
        {"12", Hex("0c"), DecodeFailure::None},
        {"12 in three bytes", Hex("fc0c00"), DecodeFailure::None},
        {"12 in nine bytes", Hex("fe0c00000000000000"), DecodeFailure::None},
        {"11", Hex("0b"), DecodeFailure::BadValue},
        {"13", Hex("0d"), DecodeFailure::BadValue},
        {"0", Hex("00"), DecodeFailure::BadValue},
        {"250", Hex("fa"), DecodeFailure::BadValue},
        {"12 plus 2^16", Hex("fd0c0001"), DecodeFailure::BadValue},
        {"NULL", Hex("fb"), DecodeFailure::BadValue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Only the length is replaced; the names before it and the 12 fixed bytes after it stay,
        // so any difference in outcome comes from the length.
        const std::string payload = wire.substr(0, at) + k.Length + wire.substr(at + 1);
        const auto decoded = DecodeColumnDefinition(payload);
        EXPECT_EQ(decoded.Failure, k.Failure);
        // A refused definition must not hand out the name, although the name stands before the bad
        // length.
        EXPECT_EQ(decoded.Value.Name, k.Failure == DecodeFailure::None ? "a" : "");
    }
}

TEST(TextPackets, LocalInfileRequest) {
    const auto request = DecodeLocalInfileRequest(Hex("fbceea32a84f272a31f6d5f3"));
    ASSERT_TRUE(request.ok());
    // The file name has neither a length nor a terminator; it is whatever follows the fb.
    EXPECT_EQ(request.Value, "/etc/passwd");
    EXPECT_EQ(EncodeLocalInfileRequest("/etc/passwd"), Hex("fbceea32a84f272a31f6d5f3"));
}

TEST(Collations, ExactNamesOnly) {
    // Pins the size of the table, so an entry added or dropped by accident shows up here.
    EXPECT_EQ(Collations().size(), 143u);
    struct Case {
        const char* Name;
        // Empty when the name must not be found. A change of case or a trailing space is enough
        // for that, since names are matched exactly.
        std::optional<std::uint8_t> Id;
    };
    const Case cases[] = {
        // clang-format off
        {"big5_chinese_ci", 1},      {"utf8mb4_general_ci", 45}, {"utf8_general_ci", 33},
        {"binary", 63},              {"utf8mb4_0900_ai_ci", 255}, {"gb18030_unicode_520_ci", 250},
        {"UTF8MB4_GENERAL_CI", {}},  {"utf8mb4_general_ci ", {}}, {"", {}},
        // clang-format on
        {"nonesuch", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FindCollation(c.Name), c.Id);
    }
    // The same lookup for callers that need an error instead of an empty result.
    const auto unknown = CollationId("nonesuch");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().Message, "unknown collation");
    // Names and ids are unique.
    for (std::size_t i = 0; i < Collations().size(); ++i) {
        // Starting at i + 1 compares each pair once and no entry with itself, 10153 pairs for 143
        // entries.
        for (std::size_t j = i + 1; j < Collations().size(); ++j) {
            EXPECT_NE(Collations()[i].Name, Collations()[j].Name);
            EXPECT_NE(Collations()[i].Id, Collations()[j].Id);
        }
    }
}

// The set that a column definition's collation id names, as the servers
// send it: the handshake's collation or the set's default one (MariaDB 11
// sends 224 for utf8mb4, MySQL 255, both 8 for latin1 and 63 for binary),
// the catalogue's own with character_set_results=NULL (MySQL 76 and 83).
TEST(Collations, CharsetOfAColumn) {
    using util::Charset;
    struct Case {
        // Sixteen bits wide, unlike the one-byte id of the name lookup, because column definitions
        // carry ids above 255.
        std::uint16_t Id;
        Charset Want;
        // A name and an id where the name is known, otherwise the id alone. This is independent of
        // the set: id 10 has a name but an unknown set, while 278 is UTF-8 and has no name here.
        const char* Label;
    };
    // The NO PAD ids are the plain ones plus 1024: 1032 is 8 and must give Latin1 like it, 1069 is
    // 45. The sum alone is not enough, as 1087 would be 63 but has to stay unknown. The ids 2048,
    // 2304 and 2560 lie 256 apart, each in another set's range.
    const Case cases[] = {
        {8, Charset::Latin1, "latin1_swedish_ci, id 8"},
        {5, Charset::Latin1, "latin1_german1_ci, id 5"},
        {47, Charset::Latin1, "latin1_bin, id 47"},
        {11, Charset::Ascii, "ascii_general_ci, id 11"},
        {65, Charset::Ascii, "ascii_bin, id 65"},
        {33, Charset::Utf8, "utf8_general_ci, id 33"},
        {76, Charset::Utf8, "utf8_tolower_ci, id 76"},
        {83, Charset::Utf8, "utf8_bin, id 83"},
        {192, Charset::Utf8, "utf8_unicode_ci, id 192"},
        {45, Charset::Utf8, "utf8mb4_general_ci, id 45"},
        {224, Charset::Utf8, "utf8mb4_unicode_ci, id 224"},
        {255, Charset::Utf8, "utf8mb4_0900_ai_ci, id 255"},
        {278, Charset::Utf8, "id 278"},  // utf8mb4_0900_as_cs
        {309, Charset::Utf8, "id 309"},  // utf8mb4_0900_bin
        {63, Charset::Binary, "binary, id 63"},
        {51, Charset::AsciiBased, "cp1251_general_ci, id 51"},
        {28, Charset::AsciiBased, "gbk_chinese_ci, id 28"},
        {10, Charset::Unknown, "swe7_swedish_ci, id 10"},  // letters below 0x80
        {35, Charset::Unknown, "id 35"},                   // ucs2
        {54, Charset::Unknown, "id 54"},                   // utf16
        {60, Charset::Unknown, "id 60"},                   // utf32
        {0, Charset::Unknown, "id 0"},
        {1032, Charset::Latin1, "id 1032"},   // latin1_swedish_nopad_ci
        {1069, Charset::Utf8, "id 1069"},     // utf8mb4_general_nopad_ci
        {1035, Charset::Ascii, "id 1035"},    // ascii_general_nopad_ci
        {1087, Charset::Unknown, "id 1087"},  // no NO PAD twin of binary
        {2048, Charset::Utf8, "id 2048"},     // utf8mb3_uca1400_ai_ci
        {2304, Charset::Utf8, "id 2304"},     // utf8mb4_uca1400_ai_ci
        {2560, Charset::Unknown, "id 2560"},  // ucs2_uca1400_ai_ci
        {0xFFFF, Charset::Unknown, "id 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        EXPECT_EQ(CharsetOfCollation(c.Id), c.Want);
        EXPECT_EQ(CollationLabel(c.Id), c.Label);
    }
}

}  // namespace
