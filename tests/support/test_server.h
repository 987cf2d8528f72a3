// The throwaway server that scripts/test-server.sh starts, of one of three
// flavours (scripts/test.sh starts each in turn and exports its env file
// before the integration tests run):
//
//   const testsupport::TestServer& server = testsupport::GetTestServer();
//   IDX_REQUIRE_TEST_SERVER();   // skips the test, or fails it under CI=true
//   std::string dsn = testsupport::TestDsn(server, testsupport::TestRole::Ssl,
//                                          testsupport::TestTransport::Tcp,
//                                          "qan_fat", "tls=true");
//   testsupport::RunAdminSql("CREATE DATABASE idx_test_mine");
//
// Accounts (host '%'): Admin (all privileges), NoPassword, Ssl (REQUIRE
// SSL); on MariaDB also OldPassword (mysql_old_password; the server runs with
// secure_auth=0) and Ed25519, on MariaDB 11 Parsec; on MySQL Sha256
// (sha256_password), and there Admin, NoPassword and Ssl use
// caching_sha2_password instead of mysql_native_password. All but Admin have
// every privilege on qan_fat and on the schemas named idx_test_*, and nothing
// else. The server's certificate is signed by the CA in TestServer::Ca and
// names IP 127.0.0.1 and DNS localhost. MySQL also answers on OwnTlsPort (its
// administrative interface) with the certificate it made for itself, signed
// by the CA in OwnCa.
//
// Fixtures run SQL through the flavour's stock client (RunAdminSql,
// RunClientSql), started with popen and a shell, because the project's own
// client is what the tests check. RunAdminSql logs in through the socket as
// TestServer::SocketUser with socket authentication; RunClientSql passes a
// password in MYSQL_PWD, never on the command line. Both need a POSIX shell;
// on other systems the server is never configured and the tests skip first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

enum class TestRole { Admin, NoPassword, Ssl, OldPassword, Ed25519, Parsec, Sha256 };
// IDX_TEST_FLAVOUR: mariadb (10.11), mariadb-11 (11.8), mysql (9.7).
enum class TestFlavour { MariaDb, MariaDb11, MySql };
enum class TestTransport { Tcp, Unix };

struct TestAccount {
    std::string User;
    std::string Password;
};

struct TestServer {
    TestFlavour Flavour = TestFlavour::MariaDb;
    std::string FlavourName;  // as in IDX_TEST_FLAVOUR
    std::string Version;      // SELECT VERSION()
    std::string Dir;
    std::string Host;
    int Port = 0;
    std::string Socket;
    std::string Ca;          // CA certificate file (PEM) that signed the server's
    std::string Client;      // the flavour's stock client (mariadb or mysql)
    std::string ErrorLog;    // the server's error log
    std::string SocketUser;  // account of the OS user, socket authentication
    int OwnTlsPort = 0;      // MySQL: port that presents the server's own certificate
    std::string OwnCa;       // MySQL: the CA certificate that signed it
    TestAccount Admin;
    TestAccount NoPassword;
    TestAccount Ssl;
    TestAccount OldPassword;
    TestAccount Ed25519;
    TestAccount Parsec;
    TestAccount Sha256;
    std::vector<std::string> Missing;  // variables that were unset, empty or wrong

    bool Configured() const { return Missing.empty(); }
    bool IsMySql() const { return Flavour == TestFlavour::MySql; }
    // Whether the flavour has an account of this role.
    bool Has(TestRole role) const;
    const TestAccount& Account(TestRole role) const;
    // "127.0.0.1:PORT"
    std::string TcpAddress() const;
};

// The server of this process's environment (the IDX_TEST_* variables of the
// env file), read once.
const TestServer& GetTestServer();

// CI=true: a missing server is a failure, not a reason to skip.
bool RunningUnderCi();

std::string TestServerMissingMessage(const TestServer& server);

// Use first in a test body or SetUp(): skips the test when no server is
// configured, and fails it instead when CI=true.
#define IDX_REQUIRE_TEST_SERVER()                                                            \
    do {                                                                                     \
        const ::testsupport::TestServer& idxRequiredServer = ::testsupport::GetTestServer(); \
        if (!idxRequiredServer.Configured()) {                                               \
            if (::testsupport::RunningUnderCi()) {                                           \
                FAIL() << ::testsupport::TestServerMissingMessage(idxRequiredServer);        \
            }                                                                                \
            GTEST_SKIP() << ::testsupport::TestServerMissingMessage(idxRequiredServer);      \
        }                                                                                    \
    } while (false)

// A connection string for one account: user[:password]@tcp(127.0.0.1:PORT)/db
// or user[:password]@unix(SOCKET)/db, with "?params" when params is not empty.
std::string TestDsn(const TestServer& server, TestRole role, TestTransport transport, std::string_view database = {},
                    std::string_view params = {});

struct SqlResult {
    int ExitCode = -1;   // the client's exit status; -1 when it could not be run
    std::string Output;  // stdout and stderr together: -N -B rows, "ERROR nnnn (...)" lines
    bool Ok() const { return ExitCode == 0; }
};

// Runs SQL with every privilege, for fixtures: through the socket as the OS
// user's unix_socket account. `database` is the default schema, if any.
SqlResult RunAdminSql(std::string_view sql, std::string_view database = {});

// The server's global status value of `name` (SHOW GLOBAL STATUS), as text.
std::string GlobalStatus(const std::string& name);

// Waits until the server holds no session of `user` (its disconnects are
// counted by then), for at most ten seconds.
bool NoSessionOf(const std::string& user);

// How RunClientSql logs in: which account, over which transport, with which
// extra client options (e.g. "--ssl-verify-server-cert").
struct ClientLogin {
    TestRole Role = TestRole::Admin;
    TestTransport Transport = TestTransport::Tcp;
    std::vector<std::string> Options;
    std::string Database;
};

// Runs SQL as one of the accounts, the way a test's own client would log in.
SqlResult RunClientSql(const ClientLogin& login, std::string_view sql);

// Drops and creates a schema (utf8mb4) as the admin; for idx_test_* schemas
// and qan_fat.
SqlResult RecreateSchema(std::string_view name);

}  // namespace testsupport
