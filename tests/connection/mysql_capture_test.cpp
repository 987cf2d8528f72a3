// The fake server's logins of caching_sha2_password and sha256_password
// (support/fake_server/mysql_logins.h) against the conversations of a real
// MySQL 9.7 with idxcheck, kept in captures/ (scripts/capture-auth.sh made
// them; each file says how, and with which throwaway account).
//
// Both conversations are described packet by packet: direction, sequence id,
// whether inside TLS, the kind of packet and its fields. The fake's
// description must equal the capture's. Left out, because they change from
// run to run or from server to server:
//   - the greeting's server version, connection id and scramble bytes (its
//     scramble's length and the bytes around it are kept);
//   - the bytes of every answer computed from a scramble: each is checked
//     instead against the protocol document's formula (below) for its own
//     conversation's scramble and the account's password;
//   - the switch's scramble bytes (their length and terminator are kept);
//   - the RSA public key: each server has its own; its PEM form and size are
//     kept;
//   - the encrypted password (random padding): each is decrypted with its
//     own server's private key and checked.
// A second test holds the client's requests in the captures to what the
// protocol document says.
//
// The protocol document, the pages that the describer follows:
//   the connection phase and its methods
//     https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase.html
//   the greeting, Protocol::HandshakeV10
//     https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_packets_protocol_handshake_v10.html
//   the TLS request and the handshake response, HandshakeResponse41
//     https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_packets_protocol_handshake_response.html
//   caching_sha2_password's exchanges, its answer and its RSA exchange
//     https://dev.mysql.com/doc/dev/mysql-server/latest/page_caching_sha2_authentication_exchanges.html
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "connection/connection_test_util.h"
#include "support/fake_server/mysql_logins.h"
#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"

namespace {

namespace codec = connstr::codec;
namespace fs = std::filesystem;
using testsupport::MySqlLogin;
using testsupport::WirePacket;

const fs::path kCaptures = fs::path(IDX_SOURCE_DIR) / "tests" / "connection" / "captures";

struct Capture {
    std::map<std::string, std::string> Fields;  // "# key: value" lines
    std::vector<WirePacket> Packets;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Capture LoadCapture(const fs::path& path) {
    Capture capture;
    std::istringstream in(ReadFile(path));
    bool tls = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos) capture.Fields[line.substr(2, colon - 2)] = line.substr(colon + 2);
            if (line.back() == ':') capture.Fields[line.substr(2, line.size() - 3)] = "";
            continue;
        }
        if (line == "TLS") {
            tls = true;
            continue;
        }
        std::istringstream fields(line);
        std::string who;
        unsigned sequence = 0;
        std::string payload;
        fields >> who >> sequence >> payload;
        capture.Packets.push_back(
            WirePacket{who == "S", static_cast<std::uint8_t>(sequence), testsupport::Hex(payload), tls});
    }
    return capture;
}

// ---- the protocol document's answers (caching_sha2_password's page) ----

std::string Sha256(std::string_view bytes) {
    std::string digest(32, '\0');
    EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), nullptr, EVP_sha256(),
               nullptr);
    return digest;
}

std::string Xor(std::string data, std::string_view key) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ key[i % key.size()]);
    return data;
}

// SHA256(password) XOR SHA256(SHA256(SHA256(password)) || nonce).
std::string DocumentCachingSha2(const std::string& password, std::string_view nonce) {
    if (password.empty()) return {};
    return Xor(Sha256(password), Sha256(Sha256(Sha256(password)) + std::string(nonce)));
}

std::string Hex32(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string Hex16(std::uint16_t value) {
    char text[7];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// ---- describing a conversation ----

// The greeting's fields that the decoded greeting does not keep: the length
// byte of the scramble and the ten reserved bytes after it, read field by
// field in the order of Protocol::HandshakeV10.
std::string GreetingTail(std::string_view payload) {
    codec::ByteReader greeting(payload);
    greeting.Int1();                                       // protocol_version
    greeting.NulString();                                  // server_version
    greeting.Int4();                                       // connection_id
    greeting.Bytes(8);                                     // auth_plugin_data_part_1
    greeting.Int1();                                       // filler
    greeting.Int2();                                       // capability_flags_1
    greeting.Int1();                                       // character_set
    greeting.Int2();                                       // status_flags
    greeting.Int2();                                       // capability_flags_2
    const std::uint8_t scrambleLength = greeting.Int1();   // auth_plugin_data_len
    const std::string_view reserved = greeting.Bytes(10);  // reserved
    if (!greeting.ok()) return "cut short";
    return "scramble length byte " + std::to_string(scrambleLength) + ", reserved " + testsupport::ToHex(reserved);
}

// The TLS request's filler (string[23] after client_flag, max_packet_size
// and character_set) holds only zeros.
bool FillerIsZero(std::string_view payload) {
    codec::ByteReader request(payload);
    request.Int4();  // client_flag
    request.Int4();  // max_packet_size
    request.Int1();  // character_set
    const std::string_view filler = request.Rest();
    return request.ok() && filler.find_first_not_of('\0') == std::string_view::npos;
}

class Describer {
public:
    Describer(std::string password, EVP_PKEY* key) : password_(std::move(password)), key_(key) {}

    std::string operator()(const WirePacket& packet) {
        std::string line = std::string(packet.FromServer ? "S " : "C ") + std::to_string(packet.Sequence) +
                           (packet.OverTls ? " in TLS: " : ": ");
        return line + (packet.FromServer ? Server(packet.Payload) : Client(packet.Payload));
    }

private:
    std::string Server(const std::string& payload) {
        if (!greeted_) {
            greeted_ = true;
            auto greeting = codec::DecodeGreeting(payload);
            if (!greeting) return "greeting that does not decode: " + testsupport::ToHex(payload);
            scramble_ = greeting.Value.Scramble;
            method_ = greeting.Value.AuthMethod;
            return "greeting: protocol " + std::to_string(greeting.Value.ProtocolVersion) + ", capabilities " +
                   Hex32(greeting.Value.Capabilities) + ", collation " + std::to_string(greeting.Value.Collation) +
                   ", status " + Hex16(greeting.Value.StatusFlags) + ", method " + method_ + ", scramble of " +
                   std::to_string(scramble_.size()) + " bytes, " + GreetingTail(payload);
        }
        const auto first = static_cast<unsigned char>(payload.empty() ? 0 : payload[0]);
        if (first == codec::kAuthMoreDataHeader) {
            const std::string data = payload.substr(1);
            if (data == "\x03") return "more data: fast authentication succeeded";
            if (data == "\x04") return "more data: perform full authentication";
            if (data.rfind("-----BEGIN ", 0) == 0) {
                return "more data: " + data.substr(0, data.find('\n')) + " of " +
                       std::to_string(testsupport::PublicKeyBits(data)) + " bits" +
                       (data.back() == '\n' ? ", ending in a line feed" : ", no line feed at its end");
            }
            return "more data: " + testsupport::ToHex(data);
        }
        if (first == codec::kAuthSwitchHeader) {
            auto request = codec::DecodeAuthSwitch(payload);
            if (!request) return "switch that does not decode: " + testsupport::ToHex(payload);
            method_ = request.Value.Method;
            const std::string& data = request.Value.Data;
            scramble_ = data.substr(0, 20);
            const bool terminated = data.size() == 21 && data.back() == '\0';
            return "switch to " + method_ + ", data of " + std::to_string(data.size()) + " bytes" +
                   (terminated ? " (20 and a NUL)" : "");
        }
        if (first == codec::kOkHeader) {
            auto ok = codec::DecodeOk(payload);
            if (!ok) return "OK that does not decode: " + testsupport::ToHex(payload);
            return "OK: " + testsupport::ToHex(payload) + " (status " + Hex16(ok.Value.StatusFlags) + ", warnings " +
                   std::to_string(ok.Value.Warnings) + ")";
        }
        if (first == codec::kErrHeader) {
            auto error = codec::DecodeErr(payload);
            if (!error) return "ERR that does not decode: " + testsupport::ToHex(payload);
            return "ERR " + std::to_string(error.Value.Number) + " (" + error.Value.SqlState.value_or("-") +
                   "): " + error.Value.Message;
        }
        return "unknown: " + testsupport::ToHex(payload);
    }

    std::string Client(const std::string& payload) {
        if (!answered_ && codec::IsSslRequest(payload)) {
            auto request = codec::DecodeSslRequest(payload);
            const bool zeros = FillerIsZero(payload);
            return "TLS request: capabilities " + Hex32(request.Value.Capabilities) + ", max packet " +
                   std::to_string(request.Value.MaxPacketSize) + ", collation " +
                   std::to_string(request.Value.Collation) + (zeros ? ", filler zero" : ", filler NOT zero");
        }
        if (!answered_) {
            answered_ = true;
            auto response = codec::DecodeHandshakeResponse(payload);
            if (!response) return "handshake response that does not decode: " + testsupport::ToHex(payload);
            const auto& r = response.Value;
            return "handshake response: capabilities " + Hex32(r.Capabilities) + ", max packet " +
                   std::to_string(r.MaxPacketSize) + ", collation " + std::to_string(r.Collation) + ", user " +
                   r.UserName + ", database " + r.DatabaseName + ", method " + r.AuthMethod + ", answer " +
                   FirstAnswer(r.AuthMethod, r.AuthResponse);
        }
        if (payload == "\x02" && method_ == "caching_sha2_password") return "request for the public key (0x02)";
        if (payload == "\x01" && method_ == "sha256_password") return "request for the public key (0x01)";
        if (payload == std::string(1, '\0')) return "one NUL (an empty password)";
        if (!password_.empty() && payload == password_ + std::string(1, '\0')) return "the password and a NUL";
        if (payload.size() == 256) {
            const std::string plain = testsupport::RsaOaepDecrypt(key_, payload);
            if (plain == Xor(password_ + std::string(1, '\0'), scramble_)) {
                return "256 bytes of RSA-OAEP: (the password and a NUL) XOR the scramble";
            }
            return "256 bytes that do NOT decrypt to the password XOR the scramble";
        }
        return "unknown: " + testsupport::ToHex(payload);
    }

    std::string FirstAnswer(const std::string& method, const std::string& answer) const {
        if (answer.empty()) return password_.empty() ? "empty (an empty password)" : "empty, NOT for this password";
        if (method == "caching_sha2_password") {
            return answer == DocumentCachingSha2(password_, scramble_)
                       ? "the SHA-256 scramble of the password"
                       : "NOT the document's SHA-256 scramble: " + testsupport::ToHex(answer);
        }
        return testsupport::ToHex(answer);
    }

    std::string password_;
    EVP_PKEY* key_;
    bool greeted_ = false;
    bool answered_ = false;
    std::string method_;
    std::string scramble_;  // the greeting's, then the switch's
};

// The login: up to the server's first OK or ERR after the client spoke.
std::vector<WirePacket> Login(const std::vector<WirePacket>& packets) {
    std::vector<WirePacket> login;
    bool clientSpoke = false;
    for (const WirePacket& packet : packets) {
        login.push_back(packet);
        if (!packet.FromServer) clientSpoke = true;
        const auto first = static_cast<unsigned char>(packet.Payload.empty() ? 1 : packet.Payload[0]);
        if (packet.FromServer && clientSpoke && (first == codec::kOkHeader || first == codec::kErrHeader)) break;
    }
    return login;
}

std::vector<std::string> Describe(const std::vector<WirePacket>& packets, const std::string& password, EVP_PKEY* key) {
    Describer describe(password, key);
    std::vector<std::string> lines;
    for (const WirePacket& packet : Login(packets)) lines.push_back(describe(packet));
    return lines;
}

EVP_PKEY* CaptureServerKey() {
    static EVP_PKEY* key = testsupport::KeptPrivateKey(ReadFile(kCaptures / "server-private-key.pem"));
    return key;
}

struct CaptureCase {
    std::string File;
    MySqlLogin Login;
};

const std::vector<CaptureCase> kCases = {
    {"caching_sha2_fast.txt", MySqlLogin::CachingSha2Fast},
    {"caching_sha2_full_tls.txt", MySqlLogin::CachingSha2FullTls},
    {"caching_sha2_full_socket.txt", MySqlLogin::CachingSha2FullSocket},
    {"caching_sha2_full_rsa.txt", MySqlLogin::CachingSha2FullRsa},
    {"caching_sha2_empty.txt", MySqlLogin::CachingSha2Empty},
    {"caching_sha2_wrong.txt", MySqlLogin::CachingSha2Wrong},
    {"sha256_tls.txt", MySqlLogin::Sha256Tls},
    {"sha256_rsa.txt", MySqlLogin::Sha256Rsa},
    {"sha256_empty.txt", MySqlLogin::Sha256Empty},
};

TEST(MySqlCaptures, FakeServerLoginsAgreeWithTheRealServer) {
    ASSERT_NE(CaptureServerKey(), nullptr) << "no private key in " << kCaptures / "server-private-key.pem";
    for (const CaptureCase& c : kCases) {
        SCOPED_TRACE(c.File);
        const Capture capture = LoadCapture(kCaptures / c.File);
        ASSERT_FALSE(capture.Packets.empty());
        const std::string& user = capture.Fields.at("user");
        const std::string& password = capture.Fields.at("password");
        const bool local = capture.Fields.at("network") == "unix";
        if (local && !testsupport::FakeServer::LocalSocketsAvailable()) continue;

        testsupport::FakeServer server(local ? testsupport::FakeServer::Kind::Unix
                                             : testsupport::FakeServer::Kind::Tcp);
        const bool refused = c.Login == MySqlLogin::CachingSha2Wrong;
        testsupport::FakeScript& script = AddMySqlLogin(server.Script(), c.Login, user);
        if (!refused) script.ExpectQuit();
        script.ExpectEnd();
        auto opened = testsupport::Open(
            server.Dsn(capture.Fields.at("params"), password.empty() ? user : user + ":" + password, "qan_fat"));
        EXPECT_EQ(static_cast<bool>(opened.Result), !refused) << testsupport::ErrorText(opened);
        if (opened.Result) opened.Result.value()->Close();
        testsupport::ExpectScriptsRan(server);

        EXPECT_EQ(Describe(server.Conversation(0), password, testsupport::TestRsaKey()),
                  Describe(capture.Packets, password, CaptureServerKey()));
    }
}

TEST(MySqlCaptures, ClientRequestsFollowTheProtocolDocument) {
    for (const CaptureCase& c : kCases) {
        SCOPED_TRACE(c.File);
        const Capture capture = LoadCapture(kCaptures / c.File);
        const std::vector<std::string> lines =
            Describe(capture.Packets, capture.Fields.at("password"), CaptureServerKey());
        // Every answer as the document computes it, every packet decoded.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("NOT"), std::string::npos) << line;
            EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
            EXPECT_EQ(line.find("not decode"), std::string::npos) << line;
        }
        // One sequence from the greeting's 0 through the login, both ways and
        // across the switch to TLS.
        for (std::size_t i = 0; i < capture.Packets.size(); ++i) EXPECT_EQ(capture.Packets[i].Sequence, i) << i;
        // The client's flags are among the server's; the TLS request carries
        // those of the response.
        auto greeting = codec::DecodeGreeting(capture.Packets.at(0).Payload);
        ASSERT_TRUE(greeting);
        std::vector<std::uint32_t> clientFlags;
        for (const WirePacket& packet : capture.Packets) {
            if (packet.FromServer || clientFlags.size() == 2) continue;
            codec::ByteReader flags(packet.Payload);
            clientFlags.push_back(flags.Int4());
            if (!codec::IsSslRequest(packet.Payload)) break;
        }
        ASSERT_FALSE(clientFlags.empty());
        EXPECT_EQ(clientFlags.back() & ~greeting.Value.Capabilities, 0u) << Hex32(clientFlags.back());
        if (clientFlags.size() == 2) {
            EXPECT_EQ(clientFlags[0], clientFlags[1]);
        }
        // The login's end: OK, or the refusal of the wrong password.
        const auto last = static_cast<unsigned char>(capture.Packets.back().Payload.at(0));
        EXPECT_EQ(last, c.Login == MySqlLogin::CachingSha2Wrong ? codec::kErrHeader : codec::kOkHeader);
    }
}

}  // namespace
