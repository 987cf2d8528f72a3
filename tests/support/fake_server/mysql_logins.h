// MySQL 9.7's side of the logins of caching_sha2_password and
// sha256_password, as the fake server plays them. The real server's
// conversations that they follow are kept in tests/connection/captures
// (made by scripts/capture-auth.sh) and compared with these in
// tests/connection/mysql_capture_test.cpp; the fake differs only in what
// changes from run to run (version, connection id, scrambles, RSA key).
#pragma once

#include <string>
#include <string_view>

#include "support/fake_server/script.h"

namespace testsupport {

enum class MySqlLogin {
    CachingSha2Fast,        // the account is in the server's cache
    CachingSha2FullTls,     // not cached: the password in clear over TLS
    CachingSha2FullSocket,  // not cached: the password in clear over the local socket
    CachingSha2FullRsa,     // not cached: the server's RSA key asked for, the password under it
    CachingSha2Empty,       // an empty password
    CachingSha2Wrong,       // a wrong password over plain TCP: the full way, then ERR 1045
    Sha256Tls,              // a switch to sha256_password, the password in clear over TLS
    Sha256Rsa,              // a switch to sha256_password, the RSA key asked for
    Sha256Empty,            // a switch to sha256_password, an empty password
};

// The greeting of MySQL 9.7 as the fake sends it: its capability flags
// (CLIENT_SSL among them, as a server with TLS set up announces it),
// collation, status and method.
FakeGreeting MySqlGreeting();

// Whether the client asks for TLS on this path.
bool MySqlLoginUsesTls(MySqlLogin login);

// The scramble of the fake's switch to sha256_password (20 bytes).
inline constexpr std::string_view kMySqlSwitchScramble = "sha256-switch-nonce!";

// The login's steps: the greeting, the TLS request and handshake where the
// path has TLS, the handshake response, and the server's side of the method
// up to its OK (or, for a wrong password, the ERR that names `user` at
// 127.0.0.1). The RSA key is TestRsaPublicPem().
FakeScript& AddMySqlLogin(FakeScript& script, MySqlLogin login, std::string_view user);

}  // namespace testsupport
