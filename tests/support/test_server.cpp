#include "support/test_server.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace testsupport {

namespace {

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Reads the IDX_TEST_* variables of the env file.
TestServer ReadTestServer() {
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

// One argument for a POSIX shell.
std::string ShellQuote(std::string_view text) {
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

// Runs a shell command line and collects its output.
SqlResult RunShell(const std::string& command) {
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
SqlResult RunClientWithSql(const TestServer& server, const std::string& prefix, const std::string& options,
                           std::string_view sql) {
    static std::mt19937_64 generator{std::random_device{}()};
    const std::string file = server.Dir + "/sql-" + std::to_string(generator()) + ".sql";
    {
        std::ofstream out(file, std::ios::binary);
        out << sql;
        if (!out) {
            return SqlResult{-1, "could not write " + file};
        }
    }
    SqlResult result =
        RunShell(prefix + ShellQuote(server.Client) + " --no-defaults --default-character-set=utf8mb4 -N -B " +
                 options + " < " + ShellQuote(file) + " 2>&1");
    std::remove(file.c_str());
    return result;
}

}  // namespace

const TestAccount& TestServer::Account(TestRole role) const {
    switch (role) {
        case TestRole::Admin: return Admin;
        case TestRole::NoPassword: return NoPassword;
        case TestRole::Ssl: return Ssl;
        case TestRole::OldPassword: return OldPassword;
        case TestRole::Ed25519: return Ed25519;
    }
    return Admin;
}

std::string TestServer::TcpAddress() const { return Host + ":" + std::to_string(Port); }

const TestServer& GetTestServer() {
    static const TestServer kServer = ReadTestServer();
    return kServer;
}

bool RunningUnderCi() { return EnvText("CI") == "true"; }

std::string TestServerMissingMessage(const TestServer& server) {
    std::string text =
        "no throwaway MariaDB configured (run scripts/test.sh, or source the env file "
        "that scripts/test-server.sh start prints); missing:";
    for (const std::string& name : server.Missing) {
        text += " " + name;
    }
    return text;
}

std::string TestDsn(const TestServer& server, TestRole role, TestTransport transport, std::string_view database,
                    std::string_view params) {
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

SqlResult RunAdminSql(std::string_view sql, std::string_view database) {
    const TestServer& server = GetTestServer();
    if (!server.Configured()) {
        return SqlResult{-1, TestServerMissingMessage(server)};
    }
    std::string options =
        "--protocol=SOCKET --socket=" + ShellQuote(server.Socket) + " --user=" + ShellQuote(server.SocketUser);
    if (!database.empty()) {
        options += " --database=" + ShellQuote(database);
    }
    return RunClientWithSql(server, "", options, sql);
}

SqlResult RunClientSql(const ClientLogin& login, std::string_view sql) {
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

SqlResult RecreateSchema(std::string_view name) {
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
