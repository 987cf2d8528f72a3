// An open connection between commands: the liveness check of a reused
// connection, a ping answered by something other than OK or ERR, and a close
// while the server's bytes are still unread (which must send no quit into a
// reply still coming).
#include <functional>

#include "connection/connection_test_util.h"
#include "support/fake_server/test_stream.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/connection/mysql_connection.h"

namespace {

namespace codec = connstr::codec;
using testsupport::FakeServer;
using testsupport::StreamOp;
using testsupport::StreamScript;
using testsupport::TestStream;

TEST(Liveness, ReusedConnectionWhoseSocketClosedIsBad) {
    StreamScript script;
    script.Greeting().ExpectPacket("handshake response").SendOk();
    auto stream = std::make_unique<TestStream>(script);
    TestStream& seen = *stream;
    connstr::MysqlConnection conn(
        testsupport::Settings(testsupport::kCredentials + "@tcp(db.test:3306)/?readTimeout=5s"), std::move(stream));
    ASSERT_TRUE(conn.Open({}));
    const std::size_t writes = seen.Written().size();
    (void)seen.Close();  // the socket goes from under the idle connection
    ASSERT_TRUE(conn.Reuse());
    testsupport::CaptureOutput capture;
    auto pinged = conn.Ping({});
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Kind, util::ErrorKind::BadConnection);
    EXPECT_EQ(pinged.error().Message, "bad connection: set read deadline on test stream: the socket is closed");
    EXPECT_EQ(testsupport::LogMessages(capture.Stop()),
              std::vector<std::string>{"closing bad idle connection: set read deadline on test stream: the socket is "
                                       "closed"});
    EXPECT_FALSE(conn.Valid());
    EXPECT_EQ(seen.Written().size(), writes);  // the ping never went out
    EXPECT_EQ(seen.Problems(), std::vector<std::string>{});
}

TEST(Ping, ReplyThatIsNeitherOkNorErrBreaksTheConnection) {
    struct Case {
        std::string Name;
        std::string Reply;
    };
    const std::vector<Case> cases = {
        {"another header", std::string("\x05\x00\x00", 3)},
        {"an OK too short to read", std::string("\x00", 1)},
        {"an ERR too short to read", std::string("\xff\x15", 2)},
        {"an EOF", std::string("\xfe\x00\x00\x02\x00", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        server.Script().Login().ExpectPing().Send(c.Reply).ExpectEnd();  // no quit after it
        auto opened = testsupport::Open(server.Dsn());
        ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
        auto& conn = *opened.Result.value();
        testsupport::CaptureOutput capture;
        auto pinged = conn.Ping();
        ASSERT_FALSE(pinged);
        EXPECT_EQ(pinged.error().Message, "malformed packet");
        EXPECT_EQ(pinged.error().Kind, util::ErrorKind::Plain);
        EXPECT_FALSE(conn.Valid());
        conn.Close();
        EXPECT_EQ(capture.Stop(), "");
        testsupport::ExpectScriptsRan(server);
    }
}

// The server's bytes that the client has not taken when it closes: an
// unread row, or a packet that came after the reply in the same write.
TEST(Close, WithTheServersBytesUnreadSendsNoQuit) {
    std::uint8_t sequence = 1;
    std::string okThenMore = codec::FramePayload(codec::EncodeOk({}), sequence);
    okThenMore += codec::FramePayload(codec::EncodeOk({}), sequence);
    struct Case {
        std::string Name;
        std::function<void(testsupport::FakeScript&)> Server;
        std::function<void(connstr::Connection&)> Before;
    };
    const std::vector<Case> cases = {
        {"rows unread",
         [](auto& s) {
             s.ExpectQuery("SELECT x").SendResultSet(testsupport::Columns({"x"}), {{"1"}, {"2"}});
         },
         [](auto& conn) { ASSERT_TRUE(conn.Query("SELECT x")); }},
        {"a packet after the reply", [&](auto& s) { s.ExpectPing().SendRaw(okThenMore); },
         [](auto& conn) { ASSERT_TRUE(conn.Ping()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        testsupport::FakeScript& script = server.Script().Login();
        c.Server(script);
        script.ExpectEnd();  // a quit would be a problem
        auto opened = testsupport::Open(server.Dsn());
        ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
        auto& conn = *opened.Result.value();
        c.Before(conn);
        testsupport::CaptureOutput capture;
        conn.Close();
        EXPECT_FALSE(conn.Valid());
        EXPECT_EQ(testsupport::LogMessages(capture.Stop()), std::vector<std::string>{"busy buffer"});
        ASSERT_TRUE(server.WaitDone());
        // The handshake response and the command: no quit.
        EXPECT_EQ(server.Received(0).size(), 2u);
    }
}

TEST(Commands, CommandWithTheServersBytesUnreadIsRefused) {
    // A packet after the reply, in the same write: the next command would
    // read it as its own reply.
    std::uint8_t sequence = 1;
    std::string okThenMore = codec::FramePayload(codec::EncodeOk({}), sequence);
    okThenMore += codec::FramePayload(codec::EncodeOk({}), sequence);
    FakeServer server;
    server.Script().Login().ExpectPing().SendRaw(okThenMore).ExpectEnd();  // neither the ping nor a quit
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    auto& conn = *opened.Result.value();
    ASSERT_TRUE(conn.Ping());
    testsupport::CaptureOutput capture;
    auto pinged = conn.Ping();
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Kind, util::ErrorKind::BadConnection);
    EXPECT_EQ(pinged.error().Message, "bad connection: busy buffer");
    EXPECT_FALSE(conn.Valid());
    conn.Close();
    EXPECT_EQ(testsupport::LogMessages(capture.Stop()), std::vector<std::string>{"busy buffer"});
    testsupport::ExpectScriptsRan(server);
    EXPECT_EQ(server.Received(0).size(), 2u);
}

}  // namespace
