#include "support/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace testsupport {

namespace {

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A port number, or 0 when the text is not one.
int PortNumber(const std::string& text) {
    // The limit of five digits keeps stoi from overflowing; 70000 still passes here and is turned
    // into 0 by the range check below.
    const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    const int port = digits ? std::stoi(text) : 0;
    return port >= 1 && port <= 65535 ? port : 0;
}

// Reads the IDX_TEST_* variables of the env file: those of every flavour,
// then the flavour's own accounts.
TestServer ReadTestServer() {
    TestServer server;
    // An absent variable is noted by name and the field keeps its default. An empty one counts as
    // absent unless mayBeEmpty is set, so reading goes on and all gaps are reported together.
    auto take = [&server](const char* name, std::string& field, bool mayBeEmpty = false) {
        const char* value = std::getenv(name);
        if (value == nullptr || (!mayBeEmpty && *value == '\0')) {
            server.Missing.emplace_back(name);
            return;
        }
        field = value;
    };
    // An empty text means take has already noted the variable, so returning here avoids a second
    // entry. A value such as 70000 is noted along with its text and leaves the field at 0.
    auto takePort = [&server, &take](const char* name, int& field) {
        std::string text;
        take(name, text);
        if (text.empty()) return;
        field = PortNumber(text);
        if (field == 0) server.Missing.emplace_back(std::string(name) + " (not a port: " + text + ")");
    };
    // The role is the middle of the variable name: ADMIN reads IDX_TEST_ADMIN_USER and
    // IDX_TEST_ADMIN_PASSWORD.
    auto takeAccount = [&take](const char* role, TestAccount& account, bool emptyPassword = false) {
        const std::string prefix = std::string("IDX_TEST_") + role;
        take((prefix + "_USER").c_str(), account.User);
        take((prefix + "_PASSWORD").c_str(), account.Password, emptyPassword);
    };
    take("IDX_TEST_FLAVOUR", server.FlavourName);
    take("IDX_TEST_VERSION", server.Version);
    take("IDX_TEST_SERVER_DIR", server.Dir);
    take("IDX_TEST_HOST", server.Host);
    takePort("IDX_TEST_PORT", server.Port);
    take("IDX_TEST_SOCKET", server.Socket);
    take("IDX_TEST_CA", server.Ca);
    take("IDX_TEST_CLIENT", server.Client);
    take("IDX_TEST_ERROR_LOG", server.ErrorLog);
    take("IDX_TEST_SOCKET_USER", server.SocketUser);
    takeAccount("ADMIN", server.Admin);
    // The password variable must still be set, but here it may be empty.
    takeAccount("NOPW", server.NoPassword, true);
    takeAccount("SSL", server.Ssl);
    // Accounts are asked for only where the flavour has them, so Missing does not name variables
    // that do not apply. TestServer::Has must agree with these branches.
    if (server.FlavourName == "mariadb" || server.FlavourName == "mariadb-11") {
        server.Flavour = server.FlavourName == "mariadb" ? TestFlavour::MariaDb : TestFlavour::MariaDb11;
        takeAccount("OLD", server.OldPassword);
        takeAccount("ED25519", server.Ed25519);
        if (server.Flavour == TestFlavour::MariaDb11) takeAccount("PARSEC", server.Parsec);
    } else if (server.FlavourName == "mysql") {
        server.Flavour = TestFlavour::MySql;
        takeAccount("SHA256", server.Sha256);
        takePort("IDX_TEST_OWN_TLS_PORT", server.OwnTlsPort);
        take("IDX_TEST_OWN_CA", server.OwnCa);
    } else if (!server.FlavourName.empty()) {
        // Only an unknown name gets here; an empty flavour was already noted by take.
        server.Missing.emplace_back("IDX_TEST_FLAVOUR (not a flavour: " + server.FlavourName + ")");
    }
    return server;
}

// One argument for a POSIX shell.
std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
            // escaped quote and opens it again: it's becomes 'it'\''s'.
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
    // Reads until the pipe ends before closing it, so a command with much output does not block on
    // a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.Output.append(buffer, n);
    }
#ifdef _WIN32
    result.ExitCode = _pclose(pipe);
#else
    const int status = pclose(pipe);
    // pclose returns a wait status that has to be unpacked, unlike _pclose above. A shell that a
    // signal ended has no exit code and gives -1.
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
    // Random seeding keeps file names apart between test processes that share the server's
    // directory.
    static std::mt19937_64 generator{std::random_device{}()};
    const std::string file = server.Dir + "/sql-" + std::to_string(generator()) + ".sql";
    {
        // The inner scope closes the stream, so the buffered text is in the file before the client
        // opens it.
        std::ofstream out(file, std::ios::binary);
        out << sql;
        if (!out) {
            return SqlResult{-1, "could not write " + file};
        }
    }
    // The MariaDB 11 client checks the server's certificate by default, and
    // warns when it cannot; the options of a login may still ask for it.
    const std::string defaults = server.Flavour == TestFlavour::MariaDb11 ? "--disable-ssl-verify-server-cert " : "";
    // The client accepts --no-defaults only as its first option. The login's options follow
    // `defaults` because a later option overrides an earlier one. Standard error is merged into
    // the output, so Output also holds the client's error messages.
    SqlResult result =
        RunShell(prefix + ShellQuote(server.Client) + " --no-defaults --default-character-set=utf8mb4 -N -B " +
                 defaults + options + " < " + ShellQuote(file) + " 2>&1");
    std::remove(file.c_str());
    return result;
}

}  // namespace

// Tells which accounts ReadTestServer asks for under this flavour. A new role needs a branch here,
// in Account and in ReadTestServer.
bool TestServer::Has(TestRole role) const {
    switch (role) {
        case TestRole::Admin:
        case TestRole::NoPassword:
        case TestRole::Ssl: return true;
        case TestRole::OldPassword:
        case TestRole::Ed25519: return !IsMySql();
        case TestRole::Parsec: return Flavour == TestFlavour::MariaDb11;
        case TestRole::Sha256: return IsMySql();
    }
    return false;
}

// The reference points into this object and lives no longer than it. Has is not consulted, so for
// a role the flavour lacks the caller gets an account that was never filled in.
const TestAccount& TestServer::Account(TestRole role) const {
    switch (role) {
        case TestRole::Admin: return Admin;
        case TestRole::NoPassword: return NoPassword;
        case TestRole::Ssl: return Ssl;
        case TestRole::OldPassword: return OldPassword;
        case TestRole::Ed25519: return Ed25519;
        case TestRole::Parsec: return Parsec;
        case TestRole::Sha256: return Sha256;
    }
    return Admin;
}

std::string TestServer::TcpAddress() const { return Host + ":" + std::to_string(Port); }

// Later changes to the environment have no effect, since the variables are read at the first call
// only.
const TestServer& GetTestServer() {
    static const TestServer kServer = ReadTestServer();
    return kServer;
}

// Only the exact text "true" counts; CI=1 does not.
bool RunningUnderCi() { return EnvText("CI") == "true"; }

std::string TestServerMissingMessage(const TestServer& server) {
    std::string text =
        "no throwaway server configured (run scripts/test.sh, or source the env file "
        "that scripts/test-server.sh start prints); missing:";
    for (const std::string& name : server.Missing) {
        text += " " + name;
    }
    return text;
}

// User u with password p on host h, port 3307 and database d gives u:p@tcp(h:3307)/d. The colon
// goes when the password is empty, but the slash stays even without a database name.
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

// Logs in through the socket as SocketUser and passes no password of its own, so it does not
// depend on the role accounts.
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

std::string GlobalStatus(const std::string& name) {
    const auto r = RunAdminSql("SHOW GLOBAL STATUS LIKE '" + name + "'");
    EXPECT_TRUE(r.Ok()) << r.Output;
    const std::size_t tab = r.Output.find('\t');
    return tab == std::string::npos ? r.Output : r.Output.substr(tab + 1);
}

bool NoSessionOf(const std::string& user) {
    for (int i = 0; i < 200; ++i) {
        const auto r = RunAdminSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'");
        if (r.Ok() && r.Output == "0\n") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

SqlResult RunClientSql(const ClientLogin& login, std::string_view sql) {
    const TestServer& server = GetTestServer();
    if (!server.Configured()) {
        return SqlResult{-1, TestServerMissingMessage(server)};
    }
    const TestAccount& account = server.Account(login.Role);
    std::string options = "--user=" + ShellQuote(account.User);
    // The protocol is named outright because on Unix the client would otherwise use the socket
    // when the host is localhost.
    if (login.Transport == TestTransport::Tcp) {
        options += " --protocol=TCP --host=" + ShellQuote(server.Host) + " --port=" + std::to_string(server.Port);
    } else {
        options += " --protocol=SOCKET --socket=" + ShellQuote(server.Socket);
    }
    // Each entry is quoted whole, so it reaches the client as one argument even when it contains
    // blanks.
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

// Drops the schema with all its data and creates it empty. A backquote inside the name is doubled,
// so a`b is sent as `a``b`.
SqlResult RecreateSchema(std::string_view name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`') {
            quoted += '`';
        }
    }
    quoted += "`";
    // Both statements go through one client run, which stops at the first error, so a failed drop
    // is reported and the create is not tried.
    return RunAdminSql("DROP DATABASE IF EXISTS " + quoted + ";\nCREATE DATABASE " + quoted +
                       " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;\n");
}

}  // namespace testsupport
