// The MySQL client's fixed message texts, shared by the codec, the
// connection and the tests so that each text is written once.
#pragma once

#include <string_view>

namespace connstr::codec {

inline constexpr std::string_view ErrMalformedPacket = "malformed packet";
inline constexpr std::string_view ErrInvalidConnection = "invalid connection";
inline constexpr std::string_view ErrBusyBuffer = "busy buffer";
inline constexpr std::string_view ErrPktSyncMul =
    "commands out of sync. Did you run multiple statements at once?";
inline constexpr std::string_view ErrPktSync = "commands out of sync. You can't run this command now";
inline constexpr std::string_view ErrPktTooLarge =
    "packet for query is too large. Try adjusting the 'max_allowed_packet' variable on the server";
inline constexpr std::string_view ErrUnknownCollation = "unknown collation";
inline constexpr std::string_view ErrNoProtocol41 = "MySQL server does not support required protocol 41+";
inline constexpr std::string_view ErrNoTls = "TLS requested but server does not support TLS";
inline constexpr std::string_view ErrNativePassword = "this user requires mysql native password authentication.";
inline constexpr std::string_view ErrOldPassword =
    "this user requires old password authentication. If you still want to use it, please add "
    "'allowOldPasswords=1' to your DSN.";
inline constexpr std::string_view ErrCleartextPassword =
    "this user requires clear text authentication. If you still want to use it, please add "
    "'allowCleartextPasswords=1' to your DSN";
inline constexpr std::string_view ErrUnknownPlugin = "this authentication plugin is not supported";
inline constexpr std::string_view ErrCachingSha2FullAuth =
    "unexpect resp from server for caching_sha2_password perform full authentication";

// Formats with one or two operands.
//   "unsupported protocol version %d. Version %d or higher is required"
//   "No Pem data found, data: %s"          (caching_sha2_password)
//   "no Pem data found, data: %s"          (sha256_password)
//   "local file '%s' is not registered"
//   "Reader '%s' is not registered"
//   "unknown auth plugin:%s"               (ClientLog)
//   "could not use requested auth plugin '%s': %s"   (ClientLog)

}  // namespace connstr::codec
