/*
 * Takes one connection through its whole life against the fake server, from login through a ping
 * to Close, after which it no longer counts as valid.
 */
#include "connection/connection_test_util.h"

namespace {

TEST(ConnectionSmoke, LoginPingQuit) {
    testsupport::FakeServer server;
    server.Script().Login().ExpectPing().SendOk().ExpectQuit().ExpectEnd();
    auto opened = conntest::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << conntest::ErrorText(opened);
    auto& conn = *opened.Result.value();
    EXPECT_TRUE(conn.Ping());
    conn.Close();
    EXPECT_FALSE(conn.Valid());
    conntest::ExpectScriptsRan(server);
    EXPECT_TRUE(opened.Log.empty());
}

}  // namespace
