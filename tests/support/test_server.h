// The throwaway MariaDB that scripts/test-server.sh starts (scripts/test.sh
// starts it and exports its env file before the tests run):
//
//   const testsupport::TestServer& server = testsupport::GetTestServer();
//   IDX_REQUIRE_TEST_SERVER();   // skips the test, or fails it under CI=true
//   std::string dsn = testsupport::TestDsn(server, testsupport::TestRole::Ssl,
//                                          testsupport::TestTransport::Tcp,
//                                          "qan_fat", "tls=true");
//   testsupport::RunAdminSql("CREATE DATABASE idx_test_mine");
//
// Accounts (host '%'): Admin (all privileges), NoPassword, Ssl (REQUIRE SSL),
// OldPassword (mysql_old_password; the server runs with secure_auth=0) and
// Ed25519. All but Admin have every privilege on qan_fat and on the schemas
// named idx_test_*, and nothing else. The server's certificate is signed by
// the CA in TestServer::Ca and names IP 127.0.0.1 and DNS localhost.
//
// Fixtures run SQL through the stock `mariadb` client (RunAdminSql,
// RunClientSql), started with popen and a shell, because the project's own
// client is what the tests check. RunAdminSql logs in through the socket as
// TestServer::SocketUser with unix_socket authentication; RunClientSql passes
// a password in MYSQL_PWD, never on the command line. Both need a POSIX shell;
// on other systems the server is never configured and the tests skip first.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace testsupport {

enum class TestRole { Admin, NoPassword, Ssl, OldPassword, Ed25519 };
enum class TestTransport { Tcp, Unix };

struct TestAccount {
    std::string User;
    std::string Password;
};

struct TestServer {
    std::string Dir;
    std::string Host;
    int Port = 0;
    std::string Socket;
    std::string Ca;          // CA certificate file (PEM) that signed the server's
    std::string Client;      // the mariadb client binary
    std::string SocketUser;  // account of the OS user, unix_socket authentication
    TestAccount Admin;
    TestAccount NoPassword;
    TestAccount Ssl;
    TestAccount OldPassword;
    TestAccount Ed25519;
    std::vector<std::string> Missing;  // variables that were unset, empty or wrong

    bool Configured() const { return Missing.empty(); }

    const TestAccount& Account(TestRole role) const {
        switch (role) {
            case TestRole::Admin: return Admin;
            case TestRole::NoPassword: return NoPassword;
            case TestRole::Ssl: return Ssl;
            case TestRole::OldPassword: return OldPassword;
            case TestRole::Ed25519: return Ed25519;
        }
        return Admin;
    }

    // "127.0.0.1:PORT"
    std::string TcpAddress() const { return Host + ":" + std::to_string(Port); }
};

inline std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// CI=true: a missing server is a failure, not a reason to skip.
inline bool RunningUnderCi() { return EnvText("CI") == "true"; }

// Reads the IDX_TEST_* variables of the env file.
inline TestServer ReadTestServer() {
    TestServer server;
    auto take = [&server](const char* name, std::string& field, bool mayBeEmpty = false) {
        const char* value = std::getenv(name);
        if (value == nullptr || (!mayBeEmpty && *value == '\0')) {
            server.Missing.emplace_back(name);
            return;
        }
        field = value;
    };
    std::string port;
    take("IDX_TEST_SERVER_DIR", server.Dir);
    take("IDX_TEST_HOST", server.Host);
    take("IDX_TEST_PORT", port);
    take("IDX_TEST_SOCKET", server.Socket);
    take("IDX_TEST_CA", server.Ca);
    take("IDX_TEST_CLIENT", server.Client);
    take("IDX_TEST_SOCKET_USER", server.SocketUser);
    take("IDX_TEST_ADMIN_USER", server.Admin.User);
    take("IDX_TEST_ADMIN_PASSWORD", server.Admin.Password);
    take("IDX_TEST_NOPW_USER", server.NoPassword.User);
    take("IDX_TEST_NOPW_PASSWORD", server.NoPassword.Password, true);
    take("IDX_TEST_SSL_USER", server.Ssl.User);
    take("IDX_TEST_SSL_PASSWORD", server.Ssl.Password);
    take("IDX_TEST_OLD_USER", server.OldPassword.User);
    take("IDX_TEST_OLD_PASSWORD", server.OldPassword.Password);
    take("IDX_TEST_ED25519_USER", server.Ed25519.User);
    take("IDX_TEST_ED25519_PASSWORD", server.Ed25519.Password);
    if (!port.empty()) {
        const bool digits = port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        server.Port = digits ? std::stoi(port) : 0;
        if (server.Port < 1 || server.Port > 65535) {
            server.Missing.emplace_back("IDX_TEST_PORT (not a port: " + port + ")");
        }
    }
    return server;
}

// The server of this process's environment, read once.
inline const TestServer& GetTestServer() {
    static const TestServer server = ReadTestServer();
    return server;
}

inline std::string TestServerMissingMessage(const TestServer& server) {
    std::string text = "no throwaway MariaDB configured (run scripts/test.sh, or source the env file "
                       "that scripts/test-server.sh start prints); missing:";
    for (const std::string& name : server.Missing) {
        text += " " + name;
    }
    return text;
}

// Use first in a test body or SetUp(): skips the test when no server is
// configured, and fails it instead when CI=true.
#define IDX_REQUIRE_TEST_SERVER()                                                         \
    do {                                                                                  \
        const ::testsupport::TestServer& idxRequiredServer = ::testsupport::GetTestServer(); \
        if (!idxRequiredServer.Configured()) {                                            \
            if (::testsupport::RunningUnderCi()) {                                        \
                FAIL() << ::testsupport::TestServerMissingMessage(idxRequiredServer);     \
            }                                                                             \
            GTEST_SKIP() << ::testsupport::TestServerMissingMessage(idxRequiredServer);   \
        }                                                                                 \
    } while (false)

// A connection string for one account: user[:password]@tcp(127.0.0.1:PORT)/db
// or user[:password]@unix(SOCKET)/db, with "?params" when params is not empty.
inline std::string TestDsn(const TestServer& server, TestRole role, TestTransport transport,
                           std::string_view database = {}, std::string_view params = {}) {
    const TestAccount& account = server.Account(role);
    std::string dsn = account.User;
    if (!account.Password.empty()) {
        dsn += ":" + account.Password;
    }
    dsn += "@";
    dsn += transport == TestTransport::Tcp ? "tcp(" + server.TcpAddress() + ")" : "unix(" + server.Socket + ")";
    dsn += "/";
    dsn += database;
    if (!params.empty()) {
        dsn += "?";
        dsn += params;
    }
    return dsn;
}

// One argument for a POSIX shell.
inline std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

struct SqlResult {
    int ExitCode = -1;   // the client's exit status; -1 when it could not be run
    std::string Output;  // stdout and stderr together: -N -B rows, "ERROR nnnn (...)" lines
    bool Ok() const { return ExitCode == 0; }
};

// Runs a shell command line and collects its output.
inline SqlResult RunShell(const std::string& command) {
    SqlResult result;
#ifdef _WIN32
    FILE* pipe = _popen(command.c_str(), "r");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) {
        result.Output = "could not run: " + command;
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.Output.append(buffer, n);
    }
#ifdef _WIN32
    result.ExitCode = _pclose(pipe);
#else
    const int status = pclose(pipe);
    result.ExitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// Runs SQL (any number of statements) through the stock client, fed on its
// standard input from a file in the server's directory, with -N -B and
// utf8mb4. `prefix` goes before the client on the shell line (environment
// assignments), `options` after --no-defaults.
inline SqlResult RunClientWithSql(const TestServer& server, const std::string& prefix,
                                  const std::string& options, std::string_view sql) {
    static std::mt19937_64 generator{std::random_device{}()};
    const std::string file = server.Dir + "/sql-" + std::to_string(generator()) + ".sql";
    {
        std::ofstream out(file, std::ios::binary);
        out << sql;
        if (!out) {
            return SqlResult{-1, "could not write " + file};
        }
    }
    SqlResult result = RunShell(prefix + ShellQuote(server.Client) +
                                " --no-defaults --default-character-set=utf8mb4 -N -B " + options + " < " +
                                ShellQuote(file) + " 2>&1");
    std::remove(file.c_str());
    return result;
}

// Runs SQL with every privilege, for fixtures: through the socket as the OS
// user's unix_socket account. `database` is the default schema, if any.
inline SqlResult RunAdminSql(std::string_view sql, std::string_view database = {}) {
    const TestServer& server = GetTestServer();
    if (!server.Configured()) {
        return SqlResult{-1, TestServerMissingMessage(server)};
    }
    std::string options = "--protocol=SOCKET --socket=" + ShellQuote(server.Socket) +
                          " --user=" + ShellQuote(server.SocketUser);
    if (!database.empty()) {
        options += " --database=" + ShellQuote(database);
    }
    return RunClientWithSql(server, "", options, sql);
}

// How RunClientSql logs in: which account, over which transport, with which
// extra client options (e.g. "--ssl-verify-server-cert").
struct ClientLogin {
    TestRole Role = TestRole::Admin;
    TestTransport Transport = TestTransport::Tcp;
    std::vector<std::string> Options;
    std::string Database;
};

// Runs SQL as one of the accounts, the way a test's own client would log in.
inline SqlResult RunClientSql(const ClientLogin& login, std::string_view sql) {
    const TestServer& server = GetTestServer();
    if (!server.Configured()) {
        return SqlResult{-1, TestServerMissingMessage(server)};
    }
    const TestAccount& account = server.Account(login.Role);
    std::string options = "--user=" + ShellQuote(account.User);
    if (login.Transport == TestTransport::Tcp) {
        options += " --protocol=TCP --host=" + ShellQuote(server.Host) + " --port=" + std::to_string(server.Port);
    } else {
        options += " --protocol=SOCKET --socket=" + ShellQuote(server.Socket);
    }
    for (const std::string& option : login.Options) {
        options += " " + ShellQuote(option);
    }
    if (!login.Database.empty()) {
        options += " --database=" + ShellQuote(login.Database);
    }
    // Without MYSQL_PWD the client sends no password at all.
    const std::string prefix = "MYSQL_PWD=" + ShellQuote(account.Password) + " ";
    return RunClientWithSql(server, prefix, options, sql);
}

// Drops and creates a schema (utf8mb4) as the admin; for idx_test_* schemas
// and qan_fat.
inline SqlResult RecreateSchema(std::string_view name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`') {
            quoted += '`';
        }
    }
    quoted += "`";
    return RunAdminSql("DROP DATABASE IF EXISTS " + quoted + ";\nCREATE DATABASE " + quoted +
                       " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;\n");
}

}  // namespace testsupport
