// The generic response packets: OK, ERR (ServerError) and EOF, both ways
// (decoders for the client, encoders for tests and the fake server).
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_basic_response_packets.html
//
//   OK   int<1> 0x00 (0xFE as a result-set terminator under DEPRECATE_EOF)
//        int<lenenc> affected_rows, int<lenenc> last_insert_id,
//        int<2> status_flags, int<2> warnings, string<EOF> info
//   ERR  int<1> 0xFF, int<2> error_code, ['#' string[5] sql_state],
//        string<EOF> error_message
//   EOF  int<1> 0xFE, int<2> warnings, int<2> status_flags  (5 bytes)
//
// Session tracking is never negotiated, so the OK info is always string<EOF>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/connstr/codec/bytes.h"
#include "util/result.h"

namespace connstr::codec {

inline constexpr std::uint8_t kOkHeader = 0x00;
inline constexpr std::uint8_t kEofHeader = 0xFE;
inline constexpr std::uint8_t kErrHeader = 0xFF;
inline constexpr std::uint8_t kLocalInfileHeader = 0xFB;
inline constexpr std::uint8_t kAuthMoreDataHeader = 0x01;
inline constexpr std::uint8_t kAuthSwitchHeader = 0xFE;

// An error sent by the server: number, SQL state (absent when the packet has
// no '#' marker) and message.
struct ServerError {
    std::uint16_t Number = 0;
    std::optional<std::string> SqlState;
    std::string Message;

    // "Error %d (%s): %s", or "Error %d: %s" without a state; the state and
    // the message in the form of util::PeerText (the message keeps its lines).
    std::string Text() const;
    // The error value: Text() as message, kind Server, the number.
    util::Error ToError() const;

    bool operator==(const ServerError&) const = default;
};

struct OkPacket {
    std::uint8_t Header = kOkHeader;
    std::uint64_t AffectedRows = 0;
    std::uint64_t LastInsertId = 0;
    std::uint16_t StatusFlags = 0;
    std::uint16_t Warnings = 0;
    std::string Info;

    bool operator==(const OkPacket&) const = default;
};

struct EofPacket {
    std::uint16_t Warnings = 0;
    std::uint16_t StatusFlags = 0;

    bool operator==(const EofPacket&) const = default;
};

// The first byte of a payload, or nullopt for an empty one.
std::optional<std::uint8_t> FirstByte(std::string_view payload);

// ERR packet. The state is read only when a '#' follows the code, so it also
// serves for an error sent in place of the greeting.
Decoded<ServerError> DecodeErr(std::string_view payload);
std::string EncodeErr(const ServerError& error);

// OK packet, header 0x00 or 0xFE.
Decoded<OkPacket> DecodeOk(std::string_view payload);
std::string EncodeOk(const OkPacket& ok);

// EOF packet: exactly 5 bytes.
Decoded<EofPacket> DecodeEof(std::string_view payload);
std::string EncodeEof(const EofPacket& eof);

// True for a 0xFE payload short enough to be an EOF terminator (< 9 bytes)
// rather than a row whose first value is huge.
bool IsEofPacket(std::string_view payload);

}  // namespace connstr::codec
