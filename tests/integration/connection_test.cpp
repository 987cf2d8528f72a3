// OpenConnection and the commands against the throwaway server of each
// flavour: logins of every test account (on MySQL each path of
// caching_sha2_password and sha256_password), TLS checked against the test CA
// and against MySQL's own certificate, session statements, the packet limit,
// read time-outs, values as the server sends them, and the refusals.
#include <filesystem>
#include <fstream>

#include "connection/connection_test_util.h"
#include "support/capture_output.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/framing.h"

namespace {

namespace codec = connstr::codec;
using testsupport::TestRole;
using testsupport::TestTransport;

const testsupport::TestServer& Server() { return testsupport::GetTestServer(); }

std::string Dsn(TestRole role, std::string_view params = {}, TestTransport transport = TestTransport::Tcp,
                std::string_view database = {}) {
    return testsupport::TestDsn(Server(), role, transport, database, params);
}

struct Reply {
    std::vector<std::string> Columns;
    std::vector<connstr::Row> Rows;
};

util::Result<Reply> QueryAll(connstr::Connection& conn, std::string_view sql) {
    Reply reply;
    auto columns = conn.Query(sql);
    if (!columns) return columns.takeError();
    reply.Columns = std::move(columns.value());
    connstr::Row row;
    for (;;) {
        auto more = conn.NextRow(row);
        if (!more) return more.takeError();
        if (!more.value()) return reply;
        reply.Rows.push_back(row);
    }
}

// The first value of the first row, or the error's text.
std::string Scalar(connstr::Connection& conn, std::string_view sql) {
    auto reply = QueryAll(conn, sql);
    if (!reply) return "error: " + reply.error().Message;
    if (reply->Rows.empty() || reply->Rows[0].empty()) return "<no row>";
    return reply->Rows[0][0].value_or("<NULL>");
}

// Opens, failing the test with the reason when it does not.
std::unique_ptr<connstr::Connection> MustOpen(const std::string& dsn) {
    auto opened = testsupport::Open(dsn);
    EXPECT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    EXPECT_TRUE(opened.Log.empty());
    if (!opened.Result) return nullptr;
    return std::move(opened.Result.value());
}

// No password of any account in the error or the log lines.
void ExpectNoPasswords(const testsupport::Opened& opened) {
    for (TestRole role : {TestRole::Admin, TestRole::Ssl, TestRole::OldPassword, TestRole::Ed25519, TestRole::Parsec,
                          TestRole::Sha256}) {
        if (!Server().Has(role)) continue;
        const std::string& password = Server().Account(role).Password;
        EXPECT_EQ(testsupport::ErrorText(opened).find(password), std::string::npos);
        for (const auto& line : opened.Log) EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
}

class ConnectionIntegration : public ::testing::Test {
protected:
    void SetUp() override { IDX_REQUIRE_TEST_SERVER(); }
};

TEST_F(ConnectionIntegration, LoginsThatSucceed) {
    struct Case {
        std::string Name;
        std::string Dsn;
        std::string User;
    };
    std::vector<Case> cases = {
        {"admin over TCP", Dsn(TestRole::Admin), "idx_admin@%"},
        {"admin through the local socket", Dsn(TestRole::Admin, {}, TestTransport::Unix), "idx_admin@%"},
        {"no password", Dsn(TestRole::NoPassword), "idx_nopw@%"},
        {"with a database", Dsn(TestRole::NoPassword, {}, TestTransport::Tcp, "idx_test_conn_login"), "idx_nopw@%"},
    };
    if (Server().Has(TestRole::OldPassword)) {
        cases.push_back({"old password, allowed", Dsn(TestRole::OldPassword, "allowOldPasswords=1"), "idx_old@%"});
    }
    if (Server().Has(TestRole::Sha256)) {
        // Over TLS the password goes as typed; over plain TCP under the RSA
        // key that the client asks the server for.
        cases.push_back({"sha256_password over TLS", Dsn(TestRole::Sha256, "tls=skip-verify"), "idx_sha256@%"});
        cases.push_back({"sha256_password over plain TCP", Dsn(TestRole::Sha256), "idx_sha256@%"});
        cases.push_back({"sha256_password through the local socket", Dsn(TestRole::Sha256, {}, TestTransport::Unix),
                         "idx_sha256@%"});
    }
    ASSERT_TRUE(testsupport::RecreateSchema("idx_test_conn_login").Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto conn = MustOpen(c.Dsn);
        if (!conn) continue;
        EXPECT_EQ(Scalar(*conn, "SELECT CURRENT_USER()"), c.User);
        EXPECT_TRUE(conn->Ping());
        conn->Close();
        EXPECT_FALSE(conn->Valid());
    }
}

TEST_F(ConnectionIntegration, LoginsThatAreRefused) {
    const auto& admin = Server().Admin;
    const std::string wrongPassword = admin.User + ":not-" + admin.Password + "@tcp(" + Server().TcpAddress() + ")/";
    struct Case {
        std::string Name;
        std::string Dsn;
        std::string Error;
        std::vector<std::string> Log = {};
    };
    std::vector<Case> cases = {
        {"wrong password", wrongPassword,
         "Error 1045 (28000): Access denied for user 'idx_admin'@'127.0.0.1' (using password: YES)"},
        {"unknown database", Dsn(TestRole::Admin, {}, TestTransport::Tcp, "idx_test_conn_nosuch"),
         "Error 1049 (42000): Unknown database 'idx_test_conn_nosuch'"},
        {"REQUIRE SSL account without TLS", Dsn(TestRole::Ssl),
         "Error 1045 (28000): Access denied for user 'idx_ssl'@'127.0.0.1' (using password: YES)"},
        {"unknown session variable", Dsn(TestRole::Admin, "idx_no_such_variable=1"),
         "Error 1193 (HY000): Unknown system variable 'idx_no_such_variable'"},
        // MariaDB 11's default collation has an id past the handshake's one
        // byte: the client's table lacks it, whatever the server.
        {"collation utf8mb4_uca1400_ai_ci", Dsn(TestRole::Admin, "collation=utf8mb4_uca1400_ai_ci"),
         "unknown collation"},
    };
    if (Server().Has(TestRole::OldPassword)) {
        cases.push_back({"old password, not allowed", Dsn(TestRole::OldPassword), std::string(codec::kErrOldPassword)});
    }
    if (Server().Has(TestRole::Ed25519)) {
        cases.push_back({"ed25519: switch to a method the client lacks",
                         Dsn(TestRole::Ed25519),
                         "this authentication plugin is not supported",
                         {"unknown auth plugin:client_ed25519"}});
    }
    if (Server().Has(TestRole::Parsec)) {
        cases.push_back({"parsec: switch to a method the client lacks",
                         Dsn(TestRole::Parsec),
                         "this authentication plugin is not supported",
                         {"unknown auth plugin:parsec"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto opened = testsupport::Open(c.Dsn);
        EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        EXPECT_EQ(opened.Log, c.Log);
        ExpectNoPasswords(opened);
    }
}

// MySQL's caching_sha2_password: an account that the server has not seen
// log in since it was made needs full authentication (the password over TLS
// or the local socket as typed, over plain TCP under the server's RSA key);
// the next login of the same account takes the fast path, a scramble only.
// Each way gets an account of its own, made afresh, so that no other test's
// login has put it in the server's cache.
TEST_F(ConnectionIntegration, CachingSha2FullAuthenticationThenFastPath) {
    if (!Server().IsMySql()) GTEST_SKIP() << Server().FlavourName << " has no caching_sha2_password";
    struct Case {
        std::string Name;
        std::string User;
        std::string Params;
        TestTransport Transport;
        std::string Host;  // of the refusal's account name
    };
    const std::vector<Case> cases = {
        {"plain TCP, the server's RSA key", "idx_sha2_rsa", "", TestTransport::Tcp, "127.0.0.1"},
        {"TLS", "idx_sha2_tls", "tls=skip-verify", TestTransport::Tcp, "127.0.0.1"},
        {"local socket", "idx_sha2_sock", "", TestTransport::Unix, "localhost"},
    };
    const std::string password = "Sha2-" + Server().Admin.Password;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto made =
            testsupport::RunAdminSql("DROP USER IF EXISTS '" + c.User + "'@'%';\nCREATE USER '" + c.User +
                                     "'@'%' IDENTIFIED WITH caching_sha2_password BY '" + password + "';\n");
        ASSERT_TRUE(made.Ok()) << made.Output;
        const std::string where =
            c.Transport == TestTransport::Tcp ? "tcp(" + Server().TcpAddress() + ")" : "unix(" + Server().Socket + ")";
        const std::string params = c.Params.empty() ? "" : "?" + c.Params;

        // A wrong password goes the whole way of full authentication too.
        auto refused = testsupport::Open(c.User + ":not-" + password + "@" + where + "/" + params);
        EXPECT_EQ(testsupport::ErrorText(refused),
                  "Error 1045 (28000): Access denied for user '" + c.User + "'@'" + c.Host + "' (using password: YES)");
        EXPECT_EQ(refused.Log, std::vector<std::string>{});

        for (const char* path : {"full authentication", "fast path"}) {
            SCOPED_TRACE(path);
            auto conn = MustOpen(c.User + ":" + password + "@" + where + "/" + params);
            if (conn) {
                EXPECT_EQ(Scalar(*conn, "SELECT CURRENT_USER()"), c.User + "@%");
            }
        }
        EXPECT_TRUE(testsupport::RunAdminSql("DROP USER '" + c.User + "'@'%';\n").Ok());
    }
}

TEST_F(ConnectionIntegration, TlsModes) {
    // tls=true checks the server's certificate against the roots of
    // SSL_CERT_FILE (the test CA) and its IP address 127.0.0.1.
    testsupport::ScopedEnv roots("SSL_CERT_FILE", Server().Ca);
    struct Case {
        std::string Name;
        std::string Dsn;
    };
    const std::vector<Case> cases = {
        {"verified", Dsn(TestRole::Admin, "tls=true")},
        {"verified, REQUIRE SSL account", Dsn(TestRole::Ssl, "tls=true")},
        {"skip-verify", Dsn(TestRole::Ssl, "tls=skip-verify")},
        {"preferred", Dsn(TestRole::Ssl, "tls=preferred")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto conn = MustOpen(c.Dsn);
        if (!conn) continue;
        auto reply = QueryAll(*conn, "SHOW SESSION STATUS LIKE 'Ssl_version'");
        ASSERT_TRUE(reply) << reply.error().Message;
        ASSERT_EQ(reply->Rows.size(), 1u);
        EXPECT_TRUE(reply->Rows[0][1].value_or("").starts_with("TLSv1.")) << reply->Rows[0][1].value_or("<NULL>");
    }

    // Without the test CA among the roots the same check fails.
    testsupport::ScopedEnv noRoots("SSL_CERT_FILE",
                                   (std::filesystem::temp_directory_path() / "idx-no-such-ca.pem").string());
    auto opened = testsupport::Open(Dsn(TestRole::Admin, "tls=true"));
    EXPECT_NE(testsupport::ErrorText(opened).find("certificate verify failed"), std::string::npos)
        << testsupport::ErrorText(opened);
}

// MySQL makes its own CA and server certificate when it initialises its data
// directory; the test server presents them on its administrative port. The
// certificate names no host (its subject is the server's version), so
// tls=true refuses it even once its CA is among the trusted roots: such a
// server is reached with tls=skip-verify or tls=preferred, which check
// nothing.
TEST_F(ConnectionIntegration, ServersOwnCertificate) {
    if (!Server().IsMySql()) GTEST_SKIP() << Server().FlavourName << " makes no certificate of its own here";
    const std::string own = Server().Admin.User + ":" + Server().Admin.Password + "@tcp(" + Server().Host + ":" +
                            std::to_string(Server().OwnTlsPort) + ")/?";
    struct Case {
        std::string Name;
        std::string Roots;  // SSL_CERT_FILE
        std::string Params;
        std::string Error;  // the end of the refusal; empty: opens
    };
    const std::string noRoots = (std::filesystem::temp_directory_path() / "idx-no-such-ca.pem").string();
    const std::vector<Case> cases = {
        {"tls=true, its CA not trusted", noRoots, "tls=true",
         ": certificate verify failed: self-signed certificate in certificate chain"},
        {"tls=true, its CA trusted", Server().OwnCa, "tls=true", ": certificate verify failed: IP address mismatch"},
        {"tls=skip-verify", noRoots, "tls=skip-verify", ""},
        {"tls=preferred", noRoots, "tls=preferred", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedEnv roots("SSL_CERT_FILE", c.Roots);
        auto opened = testsupport::Open(own + c.Params);
        if (c.Error.empty()) {
            EXPECT_TRUE(opened.Result) << testsupport::ErrorText(opened);
            if (opened.Result) {
                EXPECT_TRUE(
                    Scalar(*opened.Result.value(), "SELECT @@admin_ssl_cert").ends_with("/data/server-cert.pem"));
            }
        } else {
            EXPECT_TRUE(testsupport::ErrorText(opened).starts_with("TLS handshake with tcp 127.0.0.1:"));
            EXPECT_TRUE(testsupport::ErrorText(opened).ends_with(c.Error)) << testsupport::ErrorText(opened);
        }
    }
}

TEST_F(ConnectionIntegration, SessionStatements) {
    auto conn = MustOpen(Dsn(TestRole::Admin, "charset=utf8mb4,utf8&sql_mode=%27TRADITIONAL%27&wait_timeout=123"));
    ASSERT_TRUE(conn);
    EXPECT_EQ(Scalar(*conn, "SELECT @@character_set_client"), "utf8mb4");
    EXPECT_NE(Scalar(*conn, "SELECT @@SESSION.sql_mode").find("STRICT_TRANS_TABLES"), std::string::npos);
    EXPECT_EQ(Scalar(*conn, "SELECT @@SESSION.wait_timeout"), "123");

    // The first piece refused, the second taken.
    auto fallback = MustOpen(Dsn(TestRole::Admin, "charset=idx_nosuch,latin1"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(Scalar(*fallback, "SELECT @@character_set_client"), "latin1");
}

// The handshake names the session's collation by a one-byte id, and each
// server takes it its own way: MySQL as named; MariaDB 11 takes only the
// character set from it and gives the session that set's default collation
// (utf8mb4_uca1400_ai_ci, utf8mb3_uca1400_ai_ci); MariaDB 10.11 knows no id
// 255 and falls back to the server's default (latin1 on this test server,
// where non-ASCII names would read as '?').
TEST_F(ConnectionIntegration, CollationAsEachServerTakesIt) {
    struct Case {
        std::string Params;
        std::string MariaDb, MariaDb11, MySql;  // @@collation_connection
    };
    const std::vector<Case> cases = {
        {"", "utf8mb4_general_ci", "utf8mb4_uca1400_ai_ci", "utf8mb4_general_ci"},
        {"collation=utf8mb4_0900_ai_ci", "latin1_swedish_ci", "utf8mb4_0900_ai_ci", "utf8mb4_0900_ai_ci"},
        {"collation=utf8mb4_unicode_520_ci", "utf8mb4_unicode_520_ci", "utf8mb4_unicode_520_ci",
         "utf8mb4_unicode_520_ci"},
        {"collation=utf8_general_ci", "utf8mb3_general_ci", "utf8mb3_uca1400_ai_ci", "utf8mb3_general_ci"},
        {"collation=latin1_swedish_ci", "latin1_swedish_ci", "latin1_swedish_ci", "latin1_swedish_ci"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Params);
        auto conn = MustOpen(Dsn(TestRole::Admin, c.Params));
        if (!conn) continue;
        const std::string& expected = Server().IsMySql()                                        ? c.MySql
                                      : Server().Flavour == testsupport::TestFlavour::MariaDb11 ? c.MariaDb11
                                                                                                : c.MariaDb;
        EXPECT_EQ(Scalar(*conn, "SELECT @@collation_connection"), expected);
    }
}

TEST_F(ConnectionIntegration, PacketLimit) {
    const std::string maxAllowed = testsupport::RunAdminSql("SELECT @@GLOBAL.max_allowed_packet;\n").Output;
    const long long serverLimit = std::stoll(maxAllowed);

    // maxAllowedPacket=0: the server's limit less one.
    auto conn = MustOpen(Dsn(TestRole::Admin, "maxAllowedPacket=0"));
    ASSERT_TRUE(conn);
    const std::string prefix = "SELECT LENGTH('";
    const auto statement = [&](std::size_t payload) {
        // payload = command byte + text
        return prefix + std::string(payload - 1 - prefix.size() - 2, 'x') + "')";
    };
    const std::size_t fits = static_cast<std::size_t>(serverLimit - 1);
    EXPECT_EQ(Scalar(*conn, statement(fits)), std::to_string(fits - 1 - prefix.size() - 2));
    auto tooLarge = conn->Query(statement(fits + 1));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().Message, codec::kErrPktTooLarge);
    EXPECT_TRUE(conn->Ping());

    // The default limit of 4 MiB.
    auto byDefault = MustOpen(Dsn(TestRole::Admin));
    ASSERT_TRUE(byDefault);
    auto refused = byDefault->Query(statement(4194305));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message, codec::kErrPktTooLarge);
    EXPECT_EQ(Scalar(*byDefault, "SELECT 1"), "1");
}

// A statement that runs longer than readTimeout: the read fails, the
// connection is closed and refuses the next command.
TEST_F(ConnectionIntegration, ReadTimeoutEndsASlowStatement) {
    auto conn = MustOpen(Dsn(TestRole::Admin, "readTimeout=300ms"));
    ASSERT_TRUE(conn);
    EXPECT_EQ(Scalar(*conn, "SELECT SLEEP(0.1)"), "0");
    testsupport::CaptureOutput capture;
    auto slow = conn->Query("SELECT SLEEP(2)");
    const auto log = testsupport::LogMessages(capture.Stop());
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().Message, "invalid connection");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(": i/o timeout")) << log[0];
    EXPECT_FALSE(conn->Valid());
}

TEST_F(ConnectionIntegration, ValuesAsTheServerSendsThem) {
    auto conn = MustOpen(Dsn(TestRole::Admin));
    ASSERT_TRUE(conn);
    auto reply = QueryAll(*conn, "SELECT NULL AS n, X'FF00FE80' AS b, 'é' AS e, '' AS `empty`");
    ASSERT_TRUE(reply) << reply.error().Message;
    EXPECT_EQ(reply->Columns, (std::vector<std::string>{"n", "b", "e", "empty"}));
    ASSERT_EQ(reply->Rows.size(), 1u);
    EXPECT_EQ(reply->Rows[0], (connstr::Row{std::nullopt, std::string("\xff\x00\xfe\x80", 4), "é", ""}));
}

TEST_F(ConnectionIntegration, TableRowsAliasesAndReadOnly) {
    ASSERT_TRUE(testsupport::RecreateSchema("idx_test_conn").Ok());
    ASSERT_TRUE(testsupport::RunAdminSql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) NULL);\n"
                                         "INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'three');\n",
                                         "idx_test_conn")
                    .Ok());
    auto conn = MustOpen(Dsn(TestRole::NoPassword, "columnsWithAlias=true", TestTransport::Tcp, "idx_test_conn"));
    ASSERT_TRUE(conn);
    auto reply = QueryAll(*conn, "SELECT x.id, x.name, 7 AS seven FROM t x ORDER BY x.id");
    ASSERT_TRUE(reply) << reply.error().Message;
    EXPECT_EQ(reply->Columns, (std::vector<std::string>{"x.id", "x.name", "seven"}));
    ASSERT_EQ(reply->Rows.size(), 3u);
    EXPECT_EQ(reply->Rows[1], (connstr::Row{"2", std::nullopt, "7"}));

    // A read-only transaction refuses the insert: a ServerError, or with
    // rejectReadOnly a bad connection.
    for (const bool reject : {false, true}) {
        SCOPED_TRACE(reject ? "rejectReadOnly" : "plain");
        auto ro = MustOpen(
            Dsn(TestRole::NoPassword, reject ? "rejectReadOnly=true" : "", TestTransport::Tcp, "idx_test_conn"));
        ASSERT_TRUE(ro);
        ASSERT_TRUE(QueryAll(*ro, "START TRANSACTION READ ONLY"));
        auto insert = ro->Query("INSERT INTO t VALUES (4, 'four')");
        ASSERT_FALSE(insert);
        EXPECT_NE(insert.error().Message.find("Error 1792 (25006): "), std::string::npos) << insert.error().Message;
        EXPECT_EQ(insert.error().Kind, reject ? util::ErrorKind::BadConnection : util::ErrorKind::Server);
        EXPECT_EQ(ro->Valid(), !reject);
    }
}

TEST_F(ConnectionIntegration, LocalFiles) {
    ASSERT_TRUE(testsupport::RecreateSchema("idx_test_conn_files").Ok());
    ASSERT_TRUE(testsupport::RunAdminSql("CREATE TABLE f (a INT, b VARCHAR(10));\n", "idx_test_conn_files").Ok());
    testsupport::TempWorkDir dir;
    const std::string path = (dir.Path() / "rows.tsv").string();
    std::ofstream(path, std::ios::binary) << "1\tone\n2\ttwo\n";
    const std::string load = "LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE f";

    auto refusing = MustOpen(Dsn(TestRole::Admin, {}, TestTransport::Tcp, "idx_test_conn_files"));
    ASSERT_TRUE(refusing);
    auto refused = refusing->Query(load);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message, "local file '" + path + "' is not registered");
    EXPECT_EQ(Scalar(*refusing, "SELECT COUNT(*) FROM f"), "0");

    auto serving = MustOpen(Dsn(TestRole::Admin, "allowAllFiles=true", TestTransport::Tcp, "idx_test_conn_files"));
    ASSERT_TRUE(serving);
    auto served = serving->Query(load);
    EXPECT_TRUE(served) << served.error().Message;
    EXPECT_EQ(Scalar(*serving, "SELECT GROUP_CONCAT(b ORDER BY a) FROM f"), "one,two");
}

}  // namespace
