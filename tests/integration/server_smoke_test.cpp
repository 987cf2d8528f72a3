// Checks the test harness itself: the throwaway MariaDB of
// scripts/test-server.sh is up and its accounts behave as the other tests
// expect. Uses only the stock client.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ClientLogin;
using testsupport::TestRole;
using testsupport::TestTransport;

TEST(TestServerSmoke, AnswersAsAdminThroughTheSocket) {
    IDX_REQUIRE_TEST_SERVER();
    const auto result = testsupport::RunAdminSql("SELECT VERSION();\nSELECT @@GLOBAL.secure_auth;\n");
    ASSERT_TRUE(result.Ok()) << result.Output;
    EXPECT_NE(result.Output.find("MariaDB"), std::string::npos) << result.Output;
    // Old-password logins need secure_auth off.
    EXPECT_NE(result.Output.find("\n0\n"), std::string::npos) << result.Output;
}

TEST(TestServerSmoke, AccountsUseTheirAuthenticationMethods) {
    IDX_REQUIRE_TEST_SERVER();
    const auto result = testsupport::RunAdminSql(
        "SELECT User, Host, plugin, ssl_type FROM mysql.user WHERE User LIKE 'idx\\_%' ORDER BY User;\n");
    ASSERT_TRUE(result.Ok()) << result.Output;
    EXPECT_EQ(result.Output,
              "idx_admin\t%\tmysql_native_password\t\n"
              "idx_ed25519\t%\ted25519\t\n"
              "idx_nopw\t%\tmysql_native_password\t\n"
              "idx_old\t%\tmysql_old_password\t\n"
              "idx_ssl\t%\tmysql_native_password\tANY\n");
    const testsupport::TestServer& server = testsupport::GetTestServer();
    EXPECT_TRUE(server.NoPassword.Password.empty());
    for (TestRole role : {TestRole::Admin, TestRole::Ssl, TestRole::OldPassword, TestRole::Ed25519}) {
        EXPECT_FALSE(server.Account(role).Password.empty()) << server.Account(role).User;
    }
}

TEST(TestServerSmoke, AccountsLogInAsDesigned) {
    IDX_REQUIRE_TEST_SERVER();
    const std::string ca = "--ssl-ca=" + testsupport::GetTestServer().Ca;
    struct Case {
        const char* Name;
        ClientLogin Login;
        const char* Expected;  // in the output: a row, or the refusal's number
        bool Ok;
    };
    const std::vector<Case> cases = {
        {"admin over TCP", {TestRole::Admin, TestTransport::Tcp, {}, ""}, "idx_admin@%", true},
        {"admin through the socket", {TestRole::Admin, TestTransport::Unix, {}, ""}, "idx_admin@%", true},
        {"no password over TCP", {TestRole::NoPassword, TestTransport::Tcp, {}, ""}, "idx_nopw@%", true},
        {"old password over TCP", {TestRole::OldPassword, TestTransport::Tcp, {}, ""}, "idx_old@%", true},
        {"ed25519 over TCP", {TestRole::Ed25519, TestTransport::Tcp, {}, ""}, "idx_ed25519@%", true},
        {"REQUIRE SSL over plain TCP", {TestRole::Ssl, TestTransport::Tcp, {"--skip-ssl"}, ""}, "ERROR 1045", false},
        {"REQUIRE SSL over TLS, certificate checked against the CA",
         {TestRole::Ssl, TestTransport::Tcp, {"--ssl", ca, "--ssl-verify-server-cert"}, ""},
         "idx_ssl@%",
         true},
        {"certificate checked against the system roots only",
         {TestRole::Ssl, TestTransport::Tcp, {"--ssl", "--ssl-verify-server-cert"}, ""},
         "ERROR 2026",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto result = testsupport::RunClientSql(c.Login, "SELECT CURRENT_USER();\n");
        EXPECT_EQ(result.Ok(), c.Ok) << result.Output;
        EXPECT_NE(result.Output.find(c.Expected), std::string::npos) << result.Output;
    }
}

TEST(TestServerSmoke, SslAccountGetsTls) {
    IDX_REQUIRE_TEST_SERVER();
    const std::string ca = "--ssl-ca=" + testsupport::GetTestServer().Ca;
    const auto result = testsupport::RunClientSql(
        {TestRole::Ssl, TestTransport::Tcp, {"--ssl", ca, "--ssl-verify-server-cert"}, ""},
        "SELECT VARIABLE_VALUE <> '' FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'Ssl_cipher';\n");
    ASSERT_TRUE(result.Ok()) << result.Output;
    EXPECT_EQ(result.Output, "1\n");
}

TEST(TestServerSmoke, TestAccountsReachOnlyTheTestSchemas) {
    IDX_REQUIRE_TEST_SERVER();
    ASSERT_TRUE(testsupport::RecreateSchema("idx_test_smoke").Ok());

    // Non-ASCII names survive the trip through the client in both directions.
    const auto made = testsupport::RunClientSql(
        {TestRole::NoPassword, TestTransport::Tcp, {}, "idx_test_smoke"},
        "CREATE TABLE `订单` (`编号` INT PRIMARY KEY, `用户` INT, KEY `索引_用户` (`用户`));\n"
        "SELECT TABLE_NAME, INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS\n"
        " WHERE TABLE_SCHEMA = 'idx_test_smoke' AND INDEX_NAME <> 'PRIMARY';\n");
    ASSERT_TRUE(made.Ok()) << made.Output;
    EXPECT_EQ(made.Output, "订单\t索引_用户\t用户\n");

    struct Case {
        const char* Name;
        const char* Sql;
        const char* Error;
    };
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
    EXPECT_TRUE(testsupport::RunAdminSql("DROP DATABASE idx_test_smoke;\n").Ok());
}

TEST(TestServerSmoke, ConnectionStringsNameTheAccountAndTheWay) {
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
