// ConnectionSettings: a connection string read into fields, with defaults.
// Built once by ParseConnectionString (dsn.h) and only read afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "util/connstr/time_zone.h"

namespace connstr {

// How TLS is used on a connection. The handshake itself belongs to the
// connection layer; this is plain data.
struct TlsClientSettings {
    // Whether the server certificate is checked against the system's trusted
    // roots and against serverName.
    bool Verify = true;
    // The name the certificate must match; empty when the address has no
    // host part (then a verifying handshake fails).
    std::string ServerName;

    bool operator==(const TlsClientSettings&) const = default;
};

struct ConnectionSettings {
    std::string UserName;
    std::string Password;
    std::string Network = "tcp";
    std::string Address = "127.0.0.1:3306";
    std::string DatabaseName;
    // Every parameter the reader does not know, `charset` included; values
    // percent-decoded, names as written.
    std::map<std::string, std::string> SessionVariables;

    // The connection-string parameters keep their spelling as fields.
    // NOLINTBEGIN(readability-identifier-naming)
    std::string collation = "utf8mb4_general_ci";
    TimeZone loc;
    std::int64_t maxAllowedPacket = 4194304;  // bytes; <= 0 asks the server
    std::string serverPubKey;
    std::string tls;                               // "", "true", "false", "skip-verify" or "preferred"
    std::optional<TlsClientSettings> TlsSettings;  // none: no TLS

    std::chrono::nanoseconds timeout{0};       // dial limit; 0: none
    std::chrono::nanoseconds readTimeout{0};   // per read; 0: none
    std::chrono::nanoseconds writeTimeout{0};  // per packet write; 0: none

    bool allowAllFiles = false;
    bool allowCleartextPasswords = false;
    bool allowFallbackToPlaintext = false;
    bool allowNativePasswords = true;
    bool allowOldPasswords = false;
    bool checkConnLiveness = true;
    bool clientFoundRows = false;
    bool columnsWithAlias = false;
    bool interpolateParams = false;
    bool multiStatements = false;
    bool parseTime = false;
    bool rejectReadOnly = false;
    // NOLINTEND(readability-identifier-naming)

    bool operator==(const ConnectionSettings&) const = default;
};

}  // namespace connstr
