// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), made
// with the codec's own encoders so that they stay well-formed. Run it after
// a change of a wire format: fuzz_make_seeds fuzz/corpus
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"

namespace fs = std::filesystem;
using namespace connstr::codec;
using fuzz::Record;

namespace {

// Set once by main before any seed function runs; Seed puts every target's directory below it.
fs::path root;

// Writes one corpus file, creating its directory on demand. The name must be unique within the
// target: an existing file of that name is replaced, so a second run renews the seeds in place.
// Binary mode keeps newlines and NUL bytes as given.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = root / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The counterpart of fuzz::Records: each piece gets its two-byte little-endian length in front, so
// "t_order" becomes 07 00 and its seven bytes. Record keeps only the low 16 bits of a length, so a
// piece must stay below 65,536 bytes to read back whole.
std::string Records(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) out += Record(piece);
    return out;
}

// Generates a new key on each call, so the seeds that carry it differ from one run to the next.
// Only the public half is written out.
std::string PublicKeyPem() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer, so the text is copied before BIO_free releases
    // it.
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The capability bits in extra are added to a fixed base without CLIENT_SSL; a seed for a server
// that offers TLS has to pass that flag.
Greeting MakeGreeting(std::string method, std::uint32_t extra = 0) {
    Greeting g;
    g.ServerVersion = "5.5.5-10.11.6-MariaDB";
    g.ConnectionId = 42;
    g.Scramble = "abcdefghijklmnopqrst";
    g.Capabilities = CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH |
                     CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA | CLIENT_LONG_PASSWORD | CLIENT_TRANSACTIONS | extra;
    g.Collation = 45;
    g.AuthMethod = std::move(method);
    return g;
}

ColumnDefinition Column(std::string table, std::string name) {
    ColumnDefinition c;
    c.Schema = "information_schema";
    c.Table = std::move(table);
    c.OrgTable = "STATISTICS";
    c.Name = std::move(name);
    c.OrgName = c.Name;
    c.CharacterSet = 45;
    c.ColumnLength = 256;
    c.Type = 0xFD;
    return c;
}

void DsnSeeds() {
    // In the fourth string the password is "p@ss/w:rd": it runs from the first ':' to the last '@'
    // before the last '/'. The slash in Asia%2FShanghai is encoded because a bare one would become
    // that last '/'.
    const char* dsns[] = {
        "",
        "/",
        "root:secret@tcp(127.0.0.1:3306)/qan_fat?timeout=5s&tls=true",
        "u:p@ss/w:rd@tcp(127.0.0.1)/db?x=1",
        "root@unix(/tmp/mysql.sock)/db?charset=utf8mb4,utf8&sql_mode=%27TRADITIONAL%27",
        "tcp(::1)/db?loc=Asia%2FShanghai&parseTime=true&readTimeout=1m30s&writeTimeout=-1s",
        "tcp(127.0.0.1:3306/db",
        "/db?interpolateParams=true&collation=gbk_chinese_ci",
        "/db?tls=Skip-Verify&maxAllowedPacket=0&allowOldPasswords=1&compress&strict",
        "/db?serverPubKey=k&tls=custom&x=%zz",
        "tcp([::1])/db?tls=true",
    };
    int n = 0;
    // Files are named by position, seed0 to seed10, so inserting a string in the middle changes
    // the content of every later seed; one added at the end leaves the others alone.
    for (const char* dsn : dsns) Seed("dsn", "seed" + std::to_string(n++), dsn);
}

void YamlSeeds() {
    Seed("yaml_index", "plain",
         "TABLE_INDEX:\n  t_order:\n    idx_user: user_id\n    idx_user_time: user_id,created_at\n"
         "  t_item:\n    uk_sku: sku\n");
    // Quoting makes "null" and '12' strings, while the bare ~ and the missing value after "empty:"
    // are nulls. The doubled backslash puts the YAML escape \t in the file, not a tab.
    Seed("yaml_index", "quoted", "TABLE_INDEX:\n  \"null\":\n    \"a: b\": \"x\\ty\"\n  '12':\n    i: ~\n  empty:\n");
    Seed("yaml_index", "explicit", "TABLE_INDEX:\n  ? long\n  :\n    ? idx\n    : a,b\n");
    Seed("yaml_index", "duplicates", "TABLE_INDEX:\n  t:\n    i: a\n    i: b\n  u: [1, 2]\n");
    Seed("yaml_index", "anchors", "TABLE_INDEX: &a\n  t: &b {i: a, j: !!str 1}\n  u: *b\n---\nx: 1\n");
    // clang-format off
    Seed("yaml_config", "plain", "log:\n  handlers: console\n  level: info\n  file: idxcheck.log\n"
                                 "dsn: checker:secret@tcp(db.example.com:3306)/qan_fat?timeout=5s\n");
    // The literal is split because 'd' is a hex digit and would otherwise be read as part of the
    // escape \xBF.
    Seed("yaml_config", "bom", "\xEF\xBB\xBF" "dsn: 5\nDSN: x\nlog: text\n");
    // The explicit length is needed for the embedded NULs: a two-byte mark and seven characters of
    // two bytes make 16.
    Seed("yaml_config", "utf16", std::string("\xFF\xFE" "d\0s\0n\0:\0 \0x\0\n\0", 16));
    // clang-format on
    Seed("yaml_config", "broken", "dsn: \"never closed\n");
}

void FramingSeeds() {
    std::uint8_t sequence = 0;
    std::string wire = FramePayload(EncodeGreeting(MakeGreeting("mysql_native_password")), sequence);
    wire += FramePayload(EncodeOk({}), sequence);
    // The target's own header comes first: sequence id 0, mode 0, then three chunk sizes 1, 7 and
    // 2, which repeat until the wire is used up.
    Seed("framing", "two", std::string("\x00\x00\x03\x01\x07\x02", 6) + wire);
    sequence = 255;
    // Mode bit 0 allows the empty payload, and a chunk count of 0 cuts the wire into single bytes.
    // Starting at 255 takes the 8-bit id across its wrap to 0.
    Seed("framing", "wraps", std::string("\xFF\x01\x00", 3) + FramePayload("a", sequence) + FramePayload("", sequence));
    // A lone frame header announcing length 0, with mode 0, where empty payloads count as
    // malformed. The one chunk size, 5, covers all four bytes.
    Seed("framing", "zero", std::string("\x00\x00\x01\x05", 4) + std::string("\x00\x00\x00\x00", 4));
}

void PacketSeeds() {
    Seed("greeting", "mariadb", EncodeGreeting(MakeGreeting("mysql_native_password")));
    Seed("greeting", "mysql8", EncodeGreeting(MakeGreeting("caching_sha2_password", CLIENT_SSL)));
    Seed("greeting", "error", EncodeErr({1040, "08004", "Too many connections"}));
    // Written by hand, with the length given since the bytes hold NULs: 1 + 5 + 4 = 10. "\x09"
    // stands apart because the '3' after it would extend the escape.
    Seed("greeting", "protocol9",
         std::string("\x09"
                     "3.23\0"
                     "\x01\0\0\0",
                     10));

    Seed("generic_packets", "ok", EncodeOk({kOkHeader, 1, 2, 0x0002, 0, ""}));
    // 300 and 70000 do not fit the one-byte form of a length-encoded integer; they take the
    // two-byte and three-byte forms behind a prefix.
    Seed("generic_packets", "ok_info", EncodeOk({kEofHeader, 300, 70000, 0x000A, 1, "Rows matched: 1"}));
    Seed("generic_packets", "err_state", EncodeErr({1045, "28000", "Access denied"}));
    Seed("generic_packets", "err_plain", EncodeErr({1130, std::nullopt, "Host is not allowed"}));
    // Dots right after the 1,024-byte cut, which a reading of the text can
    // take for the "..." mark.
    Seed("generic_packets", "err_dots_after_cut", EncodeErr({1045, "HY000", std::string(1024, 'a') + "...."}));
    Seed("generic_packets", "err_dot_after_cut", EncodeErr({0, std::nullopt, std::string(1024, 'a') + "."}));
    Seed("generic_packets", "eof", EncodeEof({0, 0x0022}));

    Seed("column_definition", "column", EncodeColumnDefinition(Column("STATISTICS", "INDEX_NAME")));
    Seed("column_definition", "alias", EncodeColumnDefinition(Column("s", "GROUP_CONCAT(c)")));
    Seed("column_definition", "count", EncodeColumnCount(3));
    Seed("column_definition", "count_wide", EncodeColumnCount(70000));

    // The leading byte is the column count the target passes to the decoder, so it must equal the
    // number of values encoded after it.
    Seed("text_row", "three",
         std::string(1, '\x03') + EncodeTextRow({std::string("t"), std::string("i"), std::string("a,b")}));
    // A NULL beside a 300-byte value, whose length is past the 250 that one byte can hold.
    Seed("text_row", "null", std::string(1, '\x02') + EncodeTextRow({std::nullopt, std::string(300, 'v')}));

    // The length 21 keeps the NUL after the 20 scramble bytes; built from the bare literal, the
    // string would stop before it.
    Seed("auth_switch", "caching",
         EncodeAuthSwitch({"caching_sha2_password", std::string("abcdefghijklmnopqrst\0", 21)}));
    Seed("auth_switch", "native",
         EncodeAuthSwitch({"mysql_native_password", std::string("abcdefghijklmnopqrst\0", 21)}));
    Seed("auth_switch", "old", EncodeOldAuthSwitch());

    Seed("auth_more_data", "fast", EncodeAuthMoreData("\x03"));
    Seed("auth_more_data", "full", EncodeAuthMoreData("\x04"));
    Seed("auth_more_data", "key", EncodeAuthMoreData(PublicKeyPem()));
}

void ResultSeeds() {
    const std::vector<ColumnDefinition> columns = {Column("STATISTICS", "TABLE_NAME"),
                                                   Column("STATISTICS", "INDEX_NAME"),
                                                   Column("", "GROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR ',')")};
    // The column count and definitions open both replies below; the two copies differ in how they
    // mark the end of the definitions and of the rows.
    std::vector<std::string> rows = {EncodeColumnCount(columns.size())};
    for (const auto& c : columns) rows.push_back(EncodeColumnDefinition(c));
    std::vector<std::string> classic = rows;
    classic.push_back(EncodeEof({0, 0x0002}));
    classic.push_back(EncodeTextRow({std::string("t_order"), std::string("idx_user"), std::string("user_id")}));
    classic.push_back(EncodeTextRow({std::string("t_item"), std::nullopt, std::string("sku")}));
    classic.push_back(EncodeEof({0, 0x0002}));
    Seed("result_reader", "rows", std::string(1, '\x00') + Records(classic));

    // With DEPRECATE_EOF no packet separates definitions from rows, and an OK packet with the EOF
    // header closes the reply. The options byte 3 sets that bit and columnsWithAlias.
    std::vector<std::string> deprecated = rows;
    deprecated.push_back(EncodeTextRow({std::string("t"), std::string("i"), std::string("a")}));
    deprecated.push_back(EncodeOk({kEofHeader, 0, 0, 0x0002, 0, ""}));
    Seed("result_reader", "deprecate_eof", std::string(1, '\x03') + Records(deprecated));

    Seed("result_reader", "more_results",
         std::string(1, '\x00') +
             Records({EncodeOk({kOkHeader, 0, 0, 0x000A, 0, ""}), EncodeErr({1146, "42S02", "Table doesn't exist"})}));
    Seed("result_reader", "local_file",
         std::string(1, '\x00') + Records({EncodeLocalInfileRequest("\"/etc/passwd\""), EncodeOk({})}));
    // Bit 2: the rest are the choices that build a well-formed reply.
    std::string choices(1, '\x04');
    // As 37 is odd, the 256 steps give each byte value once, starting 11, 48, 85. The target takes
    // each byte modulo the number of choices, and 0 once they run out.
    for (int i = 0; i < 256; ++i) choices += static_cast<char>(i * 37 + 11);
    Seed("result_reader", "well_formed", choices);
}

void EngineSeeds() {
    const std::string scramble("abcdefghijklmnopqrst\0", 21);
    const std::string pem = PublicKeyPem();
    const std::string ok = EncodeOk({});
    const std::string native = EncodeGreeting(MakeGreeting("mysql_native_password"));
    const std::string caching = EncodeGreeting(MakeGreeting("caching_sha2_password", CLIENT_SSL));
    const std::string sha256 = EncodeGreeting(MakeGreeting("sha256_password"));
    // The settings byte uses the bits that the target's Settings reads: 1 | 8 is 9, native
    // passwords allowed and skip-verify TLS. The records are the password, the greeting, then the
    // later server packets; with fewer than two the target rejects the input.
    const auto seed = [](const char* name, int settings, const std::vector<std::string>& records) {
        Seed("auth_engine", name, std::string(1, static_cast<char>(settings)) + Records(records));
    };
    seed("native_ok", 1, {"secret-password", native, ok});
    seed("native_denied", 1, {"secret-password", native, EncodeErr({1045, "28000", "Access denied"})});
    seed("caching_fast", 1, {"secret-password", caching, EncodeAuthMoreData("\x03"), ok});
    // Without TLS or a local socket the server's key follows the 0x04 packet; the two seeds after
    // this one have such a channel and go straight to OK.
    seed("caching_full_rsa", 1, {"secret-password", caching, EncodeAuthMoreData("\x04"), EncodeAuthMoreData(pem), ok});
    seed("caching_full_tls", 1 | 8, {"secret-password", caching, EncodeAuthMoreData("\x04"), ok});
    seed("caching_full_unix", 1 | 32, {"secret-password", caching, EncodeAuthMoreData("\x04"), ok});
    seed("sha256_rsa", 1, {"secret-password", sha256, EncodeAuthMoreData(pem), ok});
    seed("switch", 1 | 4, {"secret-password", native, EncodeAuthSwitch({"mysql_clear_password", scramble}), ok});
    seed("switch_old", 1 | 2, {"secret-password", native, EncodeOldAuthSwitch(), ok});
    seed("unknown_method", 1 | 128, {"secret-password", EncodeGreeting(MakeGreeting("dialog")), ok});
    // The empty password still needs its record, the length 00 00, or the greeting would be taken
    // for the password.
    seed("empty_password", 1, {"", caching, ok});
}

void ExportSeeds() {
    Seed("export", "plain",
         Records({"t_order", "idx_user", "user_id", "t_order", "idx_user_time", "user_id,created_at"}));
    // The target takes records in threes: table, index, column list. All must be valid UTF-8,
    // since one bad text makes it reject the whole input.
    Seed("export", "odd_names",
         Records({"null", "a: b", "x #y", "- x", "? q", " lead", "订单", "größe", "line\nbreak"}));
    // YAML limits an implicit key to 1,024 characters; names of 1,030 and 1,025 exceed that, and
    // the column list of 2,000 is a value, which has no such limit.
    Seed("export", "long_names",
         Records({std::string(1030, 't'), std::string(1030, 'i'), "a", "t", std::string(1025, ':'),
                  std::string(2000, 'c')}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <corpus directory>\n";
        return 2;
    }
    // Must come before the calls below, as Seed builds its paths from it. Their order is free: no
    // two of them write to the same target.
    root = argv[1];
    DsnSeeds();
    YamlSeeds();
    FramingSeeds();
    PacketSeeds();
    ResultSeeds();
    EngineSeeds();
    ExportSeeds();
    return 0;
}
