/*
 * Holds one whole conversation with the scripted server, a login, an answered ping and a quit,
 * after which the connection must read as not valid.
 */
#include "connection/connection_test_util.h"

namespace {

TEST(ConnectionSmoke, LoginPingQuit) {
    testsupport::FakeServer server;
    server.Script().Login().ExpectPing().SendOk().ExpectQuit().ExpectEnd();
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    auto& conn = *opened.Result.value();
    EXPECT_TRUE(conn.Ping());
    conn.Close();
    EXPECT_FALSE(conn.Valid());
    testsupport::ExpectScriptsRan(server);
    EXPECT_TRUE(opened.Log.empty());
}

}  // namespace
