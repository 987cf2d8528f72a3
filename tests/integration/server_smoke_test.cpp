// Checks the test harness itself: the throwaway server of
// scripts/test-server.sh is up, of the flavour it claims, and its accounts
// behave as the other tests expect. Uses only the flavour's stock client.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ClientLogin;
using testsupport::TestFlavour;
using testsupport::TestRole;
using testsupport::TestTransport;

// Runs the stock client against the shared test server and compares its text output, refusals
// included, with what each flavour should give. Server() hands every test that needs the live
// server the same description of it, and TlsOptions turns a wanted TLS mode into that flavour's
// client flags. The checks go from the server's version, through the stored account rows, to real
// logins and the limits of what an account may touch. Tests that talk to the server begin with
// IDX_REQUIRE_TEST_SERVER; the connection string test fills in its own description and needs no
// server.
const testsupport::TestServer& Server() { return testsupport::GetTestServer(); }

// How the stock client is asked to use TLS: the MariaDB and MySQL clients
// spell it differently.
enum class ClientTls { Off, VerifiedByTestCa, VerifiedBySystemRoots };

// The flavour picks the spelling, then the mode picks the flags. The result goes into a
// ClientLogin as extra client options; an empty list there leaves TLS to the client's own default.
std::vector<std::string> TlsOptions(ClientTls tls) {
    const std::string ca = "--ssl-ca=" + Server().Ca;
    if (Server().IsMySql()) {
        switch (tls) {
            case ClientTls::Off: return {"--ssl-mode=DISABLED"};
            case ClientTls::VerifiedByTestCa: return {"--ssl-mode=VERIFY_IDENTITY", ca};
            // The MySQL client wants a CA file or directory named before it will verify an
            // identity, so the system's roots are given by path here, while the MariaDB branch
            // names none.
            case ClientTls::VerifiedBySystemRoots: return {"--ssl-mode=VERIFY_IDENTITY", "--ssl-capath=/etc/ssl/certs"};
        }
    }
    switch (tls) {
        case ClientTls::Off: return {"--skip-ssl"};
        case ClientTls::VerifiedByTestCa: return {"--ssl", ca, "--ssl-verify-server-cert"};
        case ClientTls::VerifiedBySystemRoots: return {"--ssl", "--ssl-verify-server-cert"};
    }
    // Reached only by a value outside the enumerators, for either flavour, since each named case
    // returns.
    return {};
}

TEST(TestServerSmoke, AnswersAsAdminThroughTheSocket) {
    IDX_REQUIRE_TEST_SERVER();
    struct Flavour {
        TestFlavour Id;
        const char* Version;  // start of SELECT VERSION()
        bool MariaDb;
    };
    const std::vector<Flavour> flavours = {
        {TestFlavour::MariaDb, "10.11.", true},
        {TestFlavour::MariaDb11, "11.8.", true},
        {TestFlavour::MySql, "9.7.", false},
    };
    for (const Flavour& f : flavours) {
        // Only the row of the running flavour is checked, so a new flavour needs a row of its own
        // here.
        if (f.Id != Server().Flavour) continue;
        SCOPED_TRACE(Server().FlavourName);
        const auto result = testsupport::RunAdminSql("SELECT VERSION();\n");
        ASSERT_TRUE(result.Ok()) << result.Output;
        // The exact match ties the harness's recorded version to the running server; the prefix
        // check below then ties it to the release series this flavour stands for.
        EXPECT_EQ(result.Output, Server().Version + "\n");
        EXPECT_TRUE(result.Output.starts_with(f.Version)) << result.Output;
        // Compares two truth values, so it works both ways: a MariaDB flavour must name itself in
        // its version, and MySQL must not.
        EXPECT_EQ(result.Output.find("MariaDB") != std::string::npos, f.MariaDb) << result.Output;
        if (f.MariaDb) {
            // Old-password logins need secure_auth off.
            EXPECT_EQ(testsupport::RunAdminSql("SELECT @@GLOBAL.secure_auth;\n").Output, "0\n");
        }
    }
}

TEST(TestServerSmoke, AccountsUseTheirAuthenticationMethods) {
    IDX_REQUIRE_TEST_SERVER();
    // The C++ literal sends idx\_% to the server, where the backslash makes the underscore
    // literal. Unescaped, it would match any character, and an account such as idxa would be
    // listed too.
    const auto result = testsupport::RunAdminSql(
        "SELECT User, Host, plugin, ssl_type FROM mysql.user WHERE User LIKE 'idx\\_%' ORDER BY User;\n");
    ASSERT_TRUE(result.Ok()) << result.Output;
    // The whole listing is compared, so an extra or absent idx_ account fails as well as a wrong
    // method. The rows must stand in the query's User order, and an empty ssl_type leaves a tab
    // right before the line feed.
    std::string expected;
    if (Server().IsMySql()) {
        expected =
            "idx_admin\t%\tcaching_sha2_password\t\n"
            "idx_nopw\t%\tcaching_sha2_password\t\n"
            "idx_sha256\t%\tsha256_password\t\n"
            "idx_ssl\t%\tcaching_sha2_password\tANY\n";
    } else {
        expected =
            "idx_admin\t%\tmysql_native_password\t\n"
            "idx_ed25519\t%\ted25519\t\n"
            "idx_nopw\t%\tmysql_native_password\t\n"
            "idx_old\t%\tmysql_old_password\t\n";
        // Added between idx_old and idx_ssl because the server sorts it there.
        if (Server().Flavour == TestFlavour::MariaDb11) expected += "idx_parsec\t%\tparsec\t\n";
        expected += "idx_ssl\t%\tmysql_native_password\tANY\n";
    }
    EXPECT_EQ(result.Output, expected);
    EXPECT_TRUE(Server().NoPassword.Password.empty());
    // Has() comes before Account() because the flavours differ in their accounts; for example,
    // only the MySQL listing above has idx_sha256.
    for (TestRole role : {TestRole::Admin, TestRole::Ssl, TestRole::OldPassword, TestRole::Ed25519, TestRole::Parsec,
                          TestRole::Sha256}) {
        if (Server().Has(role)) {
            EXPECT_FALSE(Server().Account(role).Password.empty()) << Server().Account(role).User;
        }
    }
}

// CURRENT_USER() gives the account the server matched, not the name the client sent, so
// idx_admin@% also proves that the entry for any host was used, even through the socket.
TEST(TestServerSmoke, AccountsLogInAsDesigned) {
    IDX_REQUIRE_TEST_SERVER();
    struct Case {
        const char* Name;
        ClientLogin Login;
        const char* Expected;  // in the output: a row, or the refusal's number
        bool Ok;
    };
    std::vector<Case> cases = {
        {"admin over TCP", {TestRole::Admin, TestTransport::Tcp, {}, ""}, "idx_admin@%", true},
        {"admin through the socket", {TestRole::Admin, TestTransport::Unix, {}, ""}, "idx_admin@%", true},
        {"no password over TCP", {TestRole::NoPassword, TestTransport::Tcp, {}, ""}, "idx_nopw@%", true},
        {"REQUIRE SSL over plain TCP",
         {TestRole::Ssl, TestTransport::Tcp, TlsOptions(ClientTls::Off), ""},
         "ERROR 1045",
         false},
        {"REQUIRE SSL over TLS, certificate checked against the CA",
         {TestRole::Ssl, TestTransport::Tcp, TlsOptions(ClientTls::VerifiedByTestCa), ""},
         "idx_ssl@%",
         true},
    };
    // A certificate that the system's roots do not vouch for: the MariaDB 11
    // client takes it all the same once the server proves that it knows the
    // account's password (and checks nothing for an account without one).
    if (Server().Flavour == TestFlavour::MariaDb11) {
        cases.push_back({"certificate checked against the system roots only",
                         {TestRole::Ssl, TestTransport::Tcp, TlsOptions(ClientTls::VerifiedBySystemRoots), ""},
                         "idx_ssl@%",
                         true});
    } else {
        // 2026 is the client's own TLS error: the client breaks off the connection, whereas the
        // 1045 above is the server refusing the login.
        cases.push_back({"certificate checked against the system roots only",
                         {TestRole::Ssl, TestTransport::Tcp, TlsOptions(ClientTls::VerifiedBySystemRoots), ""},
                         "ERROR 2026",
                         false});
    }
    if (Server().Flavour == TestFlavour::MariaDb) {
        cases.push_back(
            {"old password over TCP", {TestRole::OldPassword, TestTransport::Tcp, {}, ""}, "idx_old@%", true});
    } else if (Server().Flavour == TestFlavour::MariaDb11) {
        // The server takes it (see the connection tests); the 11.8 client
        // leaves mysql_old_password out of the methods it allows.
        cases.push_back(
            {"old password over TCP", {TestRole::OldPassword, TestTransport::Tcp, {}, ""}, "ERROR 5010", false});
    }
    if (Server().Has(TestRole::Ed25519)) {
        cases.push_back({"ed25519 over TCP", {TestRole::Ed25519, TestTransport::Tcp, {}, ""}, "idx_ed25519@%", true});
    }
    if (Server().Has(TestRole::Parsec)) {
        cases.push_back({"parsec over TCP", {TestRole::Parsec, TestTransport::Tcp, {}, ""}, "idx_parsec@%", true});
    }
    // No TLS flags are passed: the MySQL client uses TLS by default when the server offers it.
    if (Server().Has(TestRole::Sha256)) {
        cases.push_back(
            {"sha256_password over TLS", {TestRole::Sha256, TestTransport::Tcp, {}, ""}, "idx_sha256@%", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto result = testsupport::RunClientSql(c.Login, "SELECT CURRENT_USER();\n");
        // Both checks are needed: a refusal for another reason also fails the login, but carries
        // another number. They do not stop the loop, so the remaining cases still run.
        EXPECT_EQ(result.Ok(), c.Ok) << result.Output;
        EXPECT_NE(result.Output.find(c.Expected), std::string::npos) << result.Output;
    }
}

TEST(TestServerSmoke, SslAccountGetsTls) {
    IDX_REQUIRE_TEST_SERVER();
    const auto result =
        testsupport::RunClientSql({TestRole::Ssl, TestTransport::Tcp, TlsOptions(ClientTls::VerifiedByTestCa), ""},
                                  "SHOW SESSION STATUS LIKE 'Ssl_cipher';\n");
    ASSERT_TRUE(result.Ok()) << result.Output;
    // TLS 1.3 cipher suites have names beginning with TLS_, while OpenSSL names older ones
    // differently, such as ECDHE-RSA-AES256-GCM-SHA384. The prefix therefore demands TLS 1.3, and
    // an unencrypted session, whose value is empty, fails.
    EXPECT_TRUE(result.Output.starts_with("Ssl_cipher\tTLS_")) << result.Output;
}

TEST(TestServerSmoke, TestAccountsReachOnlyTheTestSchemas) {
    IDX_REQUIRE_TEST_SERVER();
    // The CREATE TABLE below has no IF NOT EXISTS, so a table left by an interrupted run would
    // make it fail.
    ASSERT_TRUE(testsupport::RecreateSchema("idx_test_smoke").Ok());

    // Non-ASCII names survive the trip through the client in both directions.
    const auto made = testsupport::RunClientSql(
        {TestRole::NoPassword, TestTransport::Tcp, {}, "idx_test_smoke"},
        "CREATE TABLE `订单` (`编号` INT PRIMARY KEY, `用户` INT, KEY `索引_用户` (`用户`));\n"
        "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS\n"
        " WHERE TABLE_SCHEMA = 'idx_test_smoke' AND INDEX_NAME <> 'PRIMARY';\n");
    ASSERT_TRUE(made.Ok()) << made.Output;
    // The primary key is filtered out in the query, which leaves one row for the secondary index.
    // Its names come back from the server's catalogue, so they were stored correctly and not
    // merely echoed.
    EXPECT_EQ(made.Output, "订单\t索引_用户\t用户\n");

    struct Case {
        const char* Name;
        const char* Sql;
        const char* Error;
    };
    // The numbers tell the two refusals apart: 1142 denies a command on a table, 1044 denies
    // access to a database.
    const std::vector<Case> refused = {
        {"the grant tables", "SELECT COUNT(*) FROM mysql.user;\n", "ERROR 1142"},
        {"a schema outside the test names", "CREATE DATABASE idx_smoke_elsewhere;\n", "ERROR 1044"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Name);
        const auto result = testsupport::RunClientSql({TestRole::NoPassword, TestTransport::Tcp, {}, ""}, c.Sql);
        EXPECT_FALSE(result.Ok()) << result.Output;
        EXPECT_NE(result.Output.find(c.Error), std::string::npos) << result.Output;
    }
    // Dropped as admin, and only after the refusals, so the schema exists while they run.
    EXPECT_TRUE(testsupport::RunAdminSql("DROP DATABASE idx_test_smoke;\n").Ok());
}

TEST(TestServerSmoke, ConnectionStringsNameTheAccountAndTheWay) {
    // Only the fields that the cases read are filled in.
    testsupport::TestServer server;
    server.Host = "127.0.0.1";
    server.Port = 33061;
    server.Socket = "/tmp/x/mysqld.sock";
    server.Admin = {"adm", "pw"};
    server.NoPassword = {"nopw", ""};
    struct Case {
        const char* Name;
        TestRole Role;
        TestTransport Transport;
        const char* Database;
        const char* Params;
        const char* Expected;
    };
    // Together the rows pin the optional parts: an empty password drops its colon, as in nopw@tcp,
    // the slash stays even without a database, and the question mark appears only with parameters.
    const std::vector<Case> cases = {
        {"tcp with password", TestRole::Admin, TestTransport::Tcp, "qan_fat", "",
         "adm:pw@tcp(127.0.0.1:33061)/qan_fat"},
        {"socket with parameters", TestRole::Admin, TestTransport::Unix, "qan_fat", "tls=false&timeout=5s",
         "adm:pw@unix(/tmp/x/mysqld.sock)/qan_fat?tls=false&timeout=5s"},
        {"no password, no database", TestRole::NoPassword, TestTransport::Tcp, "", "", "nopw@tcp(127.0.0.1:33061)/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(testsupport::TestDsn(server, c.Role, c.Transport, c.Database, c.Params), c.Expected);
    }
}

}  // namespace
