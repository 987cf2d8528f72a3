// Connection-phase packets, both ways: the server greeting (HandshakeV10),
// the TLS request, the handshake response (HandshakeResponse41), method
// switch requests and "more data" packets.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase.html
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/connstr/codec/bytes.h"
#include "util/result.h"

namespace connstr::codec {

inline constexpr std::string_view kErrNoProtocol41 = "MySQL server does not support required protocol 41+";

// Protocol::HandshakeV10
//   int<1>      protocol_version (10)
//   string<NUL> server_version
//   int<4>      connection_id
//   string[8]   auth_plugin_data_part_1
//   int<1>      filler
//   int<2>      capability_flags_1            (very old servers stop here)
//   int<1>      character_set
//   int<2>      status_flags
//   int<2>      capability_flags_2
//   int<1>      auth_plugin_data_len          (0 without CLIENT_PLUGIN_AUTH)
//   string[10]  reserved; MariaDB: 6 zeros, int<4> extended capabilities
//               when CLIENT_MYSQL (bit 0) is clear
//   string[n]   auth_plugin_data_part_2, n = max(13, auth_plugin_data_len - 8),
//               if CLIENT_SECURE_CONNECTION
//   string<NUL> auth_plugin_name, if CLIENT_PLUGIN_AUTH (the rest of the
//               packet when the terminator is missing)
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_packets_protocol_handshake_v10.html
struct Greeting {
    std::uint8_t ProtocolVersion = 10;
    std::string ServerVersion;
    std::uint32_t ConnectionId = 0;
    // Part 1 (8 bytes) followed by the first 12 bytes of part 2: 20 bytes.
    // Only part 1 when the greeting has no part 2.
    std::string Scramble;
    std::uint32_t Capabilities = 0;
    std::uint8_t Collation = 0;
    std::uint16_t StatusFlags = 0;
    std::uint32_t MariaDbCapabilities = 0;  // 0 unless CLIENT_MYSQL is clear
    std::string AuthMethod;                 // empty when the server names none

    bool operator==(const Greeting&) const = default;
};

// Decodes the version 10 layout whatever the version byte says. Bytes after
// the method name's terminator are ignored.
Decoded<Greeting> DecodeGreeting(std::string_view payload);
// Encodes the layout above (for the fake server); part 2 is the rest of the
// scramble plus a 0x00, padded to 13 bytes.
std::string EncodeGreeting(const Greeting& greeting);

// The first packet of a connection, checked: an ERR packet gives its
// ServerError; a version below 10 fails with "unsupported protocol version
// %d. Version %d or higher is required"; a broken layout with "malformed
// packet"; no CLIENT_PROTOCOL_41 with "MySQL server does not support
// required protocol 41+".
util::Result<Greeting> ReadGreeting(std::string_view payload);

// SSLRequest: the first 32 bytes of a HandshakeResponse41.
//   int<4> client_flag, int<4> max_packet_size, int<1> character_set,
//   string[23] filler (zeros)
struct SslRequest {
    std::uint32_t Capabilities = 0;
    std::uint32_t MaxPacketSize = 0;
    std::uint8_t Collation = 0;

    bool operator==(const SslRequest&) const = default;
};
inline constexpr std::size_t kSslRequestSize = 32;
// For the server side: the client's first packet is a TLS request when it is
// exactly 32 bytes long and asks for CLIENT_SSL; otherwise it is the
// handshake response.
bool IsSslRequest(std::string_view payload);
std::string EncodeSslRequest(const SslRequest& request);
Decoded<SslRequest> DecodeSslRequest(std::string_view payload);

// HandshakeResponse41
//   int<4> client_flag, int<4> max_packet_size, int<1> character_set,
//   string[23] filler, string<NUL> username,
//   auth_response: string<lenenc> with CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA,
//                  else int<1> length + bytes with CLIENT_SECURE_CONNECTION,
//                  else string<NUL>,
//   string<NUL> database       if CLIENT_CONNECT_WITH_DB,
//   string<NUL> client_plugin  if CLIENT_PLUGIN_AUTH,
//   int<lenenc> length and attributes if CLIENT_CONNECT_ATTRS (read and
//                  dropped; written as none)
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_packets_protocol_handshake_response.html
struct HandshakeResponse {
    std::uint32_t Capabilities = 0;
    std::uint32_t MaxPacketSize = 0;
    std::uint8_t Collation = 0;
    std::string UserName;
    std::string AuthResponse;
    std::string DatabaseName;
    std::string AuthMethod;

    bool operator==(const HandshakeResponse&) const = default;
};
// Fails when a field cannot be carried: a zero byte in the user name,
// database or method name, or an answer too long for its length field.
util::Result<std::string> EncodeHandshakeResponse(const HandshakeResponse& response);
Decoded<HandshakeResponse> DecodeHandshakeResponse(std::string_view payload);

// AuthSwitchRequest: int<1> 0xFE, string<NUL> method, string<EOF> data.
// A lone 0xFE byte is the old-style switch to mysql_old_password.
struct AuthSwitchRequest {
    std::string Method;
    std::string Data;

    bool operator==(const AuthSwitchRequest&) const = default;
};
bool IsOldAuthSwitch(std::string_view payload);
Decoded<AuthSwitchRequest> DecodeAuthSwitch(std::string_view payload);
std::string EncodeAuthSwitch(const AuthSwitchRequest& request);
std::string EncodeOldAuthSwitch();

// AuthMoreData: int<1> 0x01, string<EOF> data.
Decoded<std::string> DecodeAuthMoreData(std::string_view payload);
std::string EncodeAuthMoreData(std::string_view data);

}  // namespace connstr::codec
