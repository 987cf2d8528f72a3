// Capability flags (client and server) and server status flags.
// https://dev.mysql.com/doc/dev/mysql-server/latest/group__group__cs__capabilities__flags.html
#pragma once

#include <cstdint>

namespace connstr::codec {

// NOLINTBEGIN(readability-identifier-naming): the protocol's own names.
inline constexpr std::uint32_t CLIENT_LONG_PASSWORD = 0x00000001;  // MariaDB: CLIENT_MYSQL
// This is a second name for bit 0, not another flag. DecodeGreeting and EncodeGreeting test it the
// other way round: when the bit is clear, the last four reserved bytes of the greeting carry the
// MariaDB capabilities.
inline constexpr std::uint32_t CLIENT_MYSQL = CLIENT_LONG_PASSWORD;
inline constexpr std::uint32_t CLIENT_FOUND_ROWS = 0x00000002;
inline constexpr std::uint32_t CLIENT_LONG_FLAG = 0x00000004;
inline constexpr std::uint32_t CLIENT_CONNECT_WITH_DB = 0x00000008;
inline constexpr std::uint32_t CLIENT_NO_SCHEMA = 0x00000010;
inline constexpr std::uint32_t CLIENT_COMPRESS = 0x00000020;
inline constexpr std::uint32_t CLIENT_ODBC = 0x00000040;
inline constexpr std::uint32_t CLIENT_LOCAL_FILES = 0x00000080;
inline constexpr std::uint32_t CLIENT_IGNORE_SPACE = 0x00000100;
// ReadGreeting turns down a greeting without this bit.
inline constexpr std::uint32_t CLIENT_PROTOCOL_41 = 0x00000200;
inline constexpr std::uint32_t CLIENT_INTERACTIVE = 0x00000400;
inline constexpr std::uint32_t CLIENT_SSL = 0x00000800;
inline constexpr std::uint32_t CLIENT_TRANSACTIONS = 0x00002000;
// In a greeting this bit decides whether part 2 of the scramble is present; in a handshake
// response it selects a one-byte length before the authentication answer.
inline constexpr std::uint32_t CLIENT_SECURE_CONNECTION = 0x00008000;
// From bit 16 up the flags no longer fit the greeting's first two-byte field and travel in its
// second: 0x00010000 goes out as 0x0001 and is shifted back by 16.
inline constexpr std::uint32_t CLIENT_MULTI_STATEMENTS = 0x00010000;
inline constexpr std::uint32_t CLIENT_MULTI_RESULTS = 0x00020000;
inline constexpr std::uint32_t CLIENT_PS_MULTI_RESULTS = 0x00040000;
inline constexpr std::uint32_t CLIENT_PLUGIN_AUTH = 0x00080000;
inline constexpr std::uint32_t CLIENT_CONNECT_ATTRS = 0x00100000;
// This takes precedence over CLIENT_SECURE_CONNECTION when both are set.
inline constexpr std::uint32_t CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA = 0x00200000;
inline constexpr std::uint32_t CLIENT_SESSION_TRACK = 0x00800000;
inline constexpr std::uint32_t CLIENT_DEPRECATE_EOF = 0x01000000;

// Status flags are a separate 16-bit set, so their values overlap the capability bits and the two
// must not be mixed.
inline constexpr std::uint16_t SERVER_STATUS_IN_TRANS = 0x0001;
inline constexpr std::uint16_t SERVER_STATUS_AUTOCOMMIT = 0x0002;
inline constexpr std::uint16_t SERVER_MORE_RESULTS_EXISTS = 0x0008;
inline constexpr std::uint16_t SERVER_STATUS_NO_BACKSLASH_ESCAPES = 0x0200;
inline constexpr std::uint16_t SERVER_SESSION_STATE_CHANGED = 0x4000;
// NOLINTEND(readability-identifier-naming)

}  // namespace connstr::codec
