// OpenConnection against the fake server: the handshake response's fields,
// greetings that fail, TLS asked of a server without it, the packet limit
// and the session statements.
#include <thread>

#include "connection/connection_test_util.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/handshake_packets.h"

namespace {

namespace codec = connstr::codec;
using testsupport::FakeServer;

// Uses EXPECT_TRUE because a gtest ASSERT cannot stand in a function that returns a value. After a
// payload that does not decode, the test is marked failed but goes on with whatever Value holds,
// so later field mismatches may follow from that first failure.
codec::HandshakeResponse DecodeResponse(const std::string& payload) {
    auto decoded = codec::DecodeHandshakeResponse(payload);
    EXPECT_TRUE(decoded) << "not a handshake response";
    return decoded.Value;
}

TEST(OpenConnection, DefaultHandshake) {
    FakeServer server;
    server.Script().Login().ExpectQuit().ExpectEnd();
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    // The close has to come before the script check: the script still waits for the quit and then
    // for the end of the connection.
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);

    // The response and the quit: no TLS request, no session statement, no
    // max_allowed_packet query.
    const auto packets = server.Received(0);
    // An ASSERT, since packets[0] and packets[1] are indexed below without a further check.
    ASSERT_EQ(packets.size(), 2u);
    const auto response = DecodeResponse(packets[0].Payload);
    // The collation sent when the DSN names none; SettingsInTheHandshake shows a named one taking
    // its place.
    EXPECT_EQ(response.Collation, 45);
    EXPECT_EQ(response.MaxPacketSize, 0u);
    // Masking with one flag leaves zero when that bit is clear. The EXPECT_EQ lines therefore hold
    // flags that must stay unset by default, and the EXPECT_NE line the one that must be set.
    EXPECT_EQ(response.Capabilities & codec::CLIENT_SSL, 0u);
    EXPECT_EQ(response.Capabilities & codec::CLIENT_FOUND_ROWS, 0u);
    EXPECT_EQ(response.Capabilities & codec::CLIENT_MULTI_STATEMENTS, 0u);
    // The DSN names no database, so the flag that announces one is absent. With "shop" in the DSN,
    // the next test finds it set.
    EXPECT_EQ(response.Capabilities & codec::CLIENT_CONNECT_WITH_DB, 0u);
    EXPECT_NE(response.Capabilities & codec::CLIENT_PROTOCOL_41, 0u);
    EXPECT_EQ(response.UserName, "user");
    EXPECT_EQ(response.AuthMethod, "mysql_native_password");
    // The whole payload is compared, so the quit must be exactly the encoded command with nothing
    // after it.
    EXPECT_EQ(packets[1].Payload, codec::EncodeQuit());
    EXPECT_TRUE(opened.Log.empty());
}

// Each DSN setting here has its place in the handshake response, so no session statement follows:
// the script goes straight from the login to the quit. The two flags are spelled "true" and "1" to
// cover both forms of a boolean.
TEST(OpenConnection, SettingsInTheHandshake) {
    FakeServer server;
    server.Script().Login().ExpectQuit();
    auto opened = testsupport::Open(server.Dsn("clientFoundRows=true&multiStatements=1&collation=latin1_swedish_ci",
                                               testsupport::kCredentials, "shop"));
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
    const auto response = DecodeResponse(server.Received(0).at(0).Payload);
    // The id of latin1_swedish_ci: the response carries the collation as a number, while the DSN
    // gives its name.
    EXPECT_EQ(response.Collation, 8);
    EXPECT_NE(response.Capabilities & codec::CLIENT_FOUND_ROWS, 0u);
    EXPECT_NE(response.Capabilities & codec::CLIENT_MULTI_STATEMENTS, 0u);
    EXPECT_NE(response.Capabilities & codec::CLIENT_CONNECT_WITH_DB, 0u);
    EXPECT_EQ(response.DatabaseName, "shop");
}

// The collation name fails after the greeting has arrived and before a response is built. The
// client has not logged in by then, so it closes without a quit, unlike the failures after the
// login further down.
TEST(OpenConnection, UnknownCollationSendsNothingAfterTheGreeting) {
    FakeServer server;
    server.Script().Greeting().ExpectEnd();
    auto opened = testsupport::Open(server.Dsn("collation=nonesuch"));
    EXPECT_EQ(testsupport::ErrorText(opened), "unknown collation");
    testsupport::ExpectScriptsRan(server);
    EXPECT_TRUE(server.Received(0).empty());
}

// Greetings the client refuses; nothing is sent back.
TEST(OpenConnection, GreetingFailures) {
    // Greet writes the server's side of one case, Params goes into the DSN and Error is the full
    // expected text. Kind defaults to Plain, so the rows where the server itself sent an error are
    // the ones that state it.
    struct Case {
        std::string Name;
        std::function<void(testsupport::FakeScript&)> Greet;
        std::string Params;
        std::string Error;
        util::ErrorKind Kind = util::ErrorKind::Plain;
    };
    // Each altered greeting differs from the fake's default in one field, so a refusal can be
    // traced to that field.
    testsupport::FakeGreeting v9;
    v9.ProtocolVersion = 9;
    testsupport::FakeGreeting no41;
    no41.Capabilities &= ~codec::CLIENT_PROTOCOL_41;
    // SqlState is left unset here and set in the next error. That decides the expected text:
    // "Error 1040: ..." without a state, "Error 1129 (HY000): ..." with one.
    codec::ServerError tooMany;
    tooMany.Number = 1040;
    tooMany.Message = "Too many connections";
    codec::ServerError blocked;
    blocked.Number = 1129;
    blocked.SqlState = "HY000";
    blocked.Message = "Host '127.0.0.1' is blocked";
    // The lambdas capture the greetings and errors above by reference, which holds because the
    // table is used up inside this function. Rows added here must not refer to anything with a
    // shorter life.
    const std::vector<Case> cases = {
        {"protocol version 9", [&](auto& s) { s.Greeting(v9); }, "",
         "unsupported protocol version 9. Version 10 or higher is required"},
        {"without protocol 41", [&](auto& s) { s.Greeting(no41); }, "",
         "MySQL server does not support required protocol 41+"},
        {"error in place of the greeting, no state", [&](auto& s) { s.Send(codec::EncodeErr(tooMany)); }, "",
         "Error 1040: Too many connections", util::ErrorKind::Server},
        {"error in place of the greeting, with state", [&](auto& s) { s.Send(codec::EncodeErr(blocked)); }, "",
         "Error 1129 (HY000): Host '127.0.0.1' is blocked", util::ErrorKind::Server},
        {"TLS asked of a server without it", [&](auto& s) { s.Greeting(); }, "tls=true",
         "TLS requested but server does not support TLS"},
        {"TLS skip-verify asked of a server without it", [&](auto& s) { s.Greeting(); }, "tls=skip-verify",
         "TLS requested but server does not support TLS"},
        {"greeting with sequence id 1",
         [&](auto& s) {
             // Send has no way here to choose the id, so the step works on the session itself.
             // Setting the sequence to 1 before the write puts that id on the greeting, where the
             // client expects a conversation to start at 0.
             s.Do("greet with id 1", [](testsupport::FakeSession& session) {
                 session.Sequence() = 1;
                 session.WritePayload(codec::EncodeGreeting(codec::Greeting{}));
             });
         },
         "", std::string(codec::kErrPktSyncMul)},
        {"greeting that is not one",
         [&](auto& s) {
             // The literal is split because a hex escape takes every hex digit that follows:
             // "\x0a8" would be read as one escape. The first byte is 10, an accepted protocol
             // version, so the refusal comes from what follows it: a version text without its
             // terminator and no further fields.
             s.Send(
                 "\x0a"
                 "8.0");
         },
         "", "malformed packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer single;
        auto& only = single.Script();
        c.Greet(only);
        // The connection must end straight after the greeting, so either a response or a quit from
        // the client would break the script.
        only.ExpectEnd();
        auto opened = testsupport::Open(single.Dsn(c.Params));
        EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        // A plain if, not an ASSERT, because an ASSERT would leave the test and skip the remaining
        // cases.
        if (!opened.Result) {
            EXPECT_EQ(opened.Result.error().Kind, c.Kind);
        }
        testsupport::ExpectScriptsRan(single);
        EXPECT_TRUE(single.Received(0).empty());
        // A refusal is reported through the returned error alone.
        // GreetingReadFailureIsBadConnection covers the failures that are logged as well.
        EXPECT_TRUE(opened.Log.empty());
    }
}

// The fake's default greeting offers no TLS. With tls=true the same greeting fails the opening
// (see GreetingFailures); with tls=preferred the login goes on unencrypted.
TEST(OpenConnection, PreferredTlsFallsBackToPlainText) {
    FakeServer server;
    server.Script().Login().ExpectQuit();
    auto opened = testsupport::Open(server.Dsn("tls=preferred"));
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
    const auto packets = server.Received(0);
    ASSERT_FALSE(packets.empty());
    // A TLS request would be the client's first packet, ahead of the response, so looking at
    // packet 0 is enough to tell that none was sent.
    EXPECT_FALSE(codec::IsSslRequest(packets[0].Payload));
    EXPECT_EQ(DecodeResponse(packets[0].Payload).Capabilities & codec::CLIENT_SSL, 0u);
}

// Reading the greeting fails: BadConnection, with the failure in ClientLog.
TEST(OpenConnection, GreetingReadFailureIsBadConnection) {
    struct Case {
        std::string Name;
        std::function<void(testsupport::FakeScript&)> Server;
        std::string Params;
        std::string Logged;
    };
    // The second case waits 1500 ms against a limit of 200 ms, so the timeout comes well before
    // the greeting. The third sends a bare packet header, length 0 and sequence id 0. It breaks
    // the reading of a packet and so gives BadConnection, whereas a packet that arrives whole but
    // holds no valid greeting gives a Plain "malformed packet".
    const std::vector<Case> cases = {
        {"closed at once", [](auto& s) { s.Close(); }, "", "connection closed by the server"},
        {"greeting slower than readTimeout", [](auto& s) { s.Delay(std::chrono::milliseconds(1500)).Greeting(); },
         "readTimeout=200ms", "i/o timeout"},
        {"zero-length packet", [](auto& s) { s.SendRaw(std::string("\0\0\0\0", 4)); }, "", "malformed packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        c.Server(server.Script());
        auto opened = testsupport::Open(server.Dsn(c.Params));
        ASSERT_FALSE(opened.Result);
        EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::BadConnection);
        // Just the prefix is compared here, because the rest may name a port that changes from run
        // to run.
        EXPECT_TRUE(opened.Result.error().Message.starts_with("bad connection: ")) << opened.Result.error().Message;
        ASSERT_EQ(opened.Log.size(), 1u);
        EXPECT_NE(opened.Log[0].find(c.Logged), std::string::npos) << opened.Log[0];
        // Failures of the socket name both the operation and the address, and the returned error
        // repeats the logged text after its prefix. The malformed packet is no socket failure, so
        // neither form is required of it.
        if (c.Logged != "malformed packet") {
            EXPECT_TRUE(opened.Log[0].starts_with("read tcp 127.0.0.1:")) << opened.Log[0];
            EXPECT_EQ(opened.Result.error().Message, "bad connection: " + opened.Log[0]);
        }
        testsupport::ExpectScriptsRan(server);
    }
}

// With maxAllowedPacket=0 the client asks the server for its limit and keeps one byte less than
// the answer: 1024 gives 1023. The count takes in the command byte, so 1 + 1022 = 1023 passes and
// 1 + 1023 = 1024 is refused.
TEST(OpenConnection, PacketLimitFromTheServer) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SELECT @@max_allowed_packet")
        .SendResultSet(testsupport::Columns({"@@max_allowed_packet"}), {{"1024"}})
        .ExpectQuery(std::string(1022, 'x'))
        .SendOk()
        .ExpectPing()  // the query of 1023 bytes was never sent
        .SendOk();
    auto opened = testsupport::Open(server.Dsn("maxAllowedPacket=0"));
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    auto& conn = *opened.Result.value();
    // Limit 1023: the command byte and 1022 bytes of text fit, one more does not.
    auto fits = conn.Query(std::string(1022, 'x'));
    EXPECT_TRUE(fits) << fits.error().Message;
    // The size is checked before anything is written, so the conversation stays in step: the
    // connection remains valid, and the next packet the script meets is the ping.
    auto tooLarge = conn.Query(std::string(1023, 'x'));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().Message, codec::kErrPktTooLarge);
    EXPECT_TRUE(conn.Valid());
    EXPECT_TRUE(conn.Ping());
    testsupport::ExpectScriptsRan(server);
}

// Answers that give no usable limit fail the opening, which says goodbye
// with quit.
TEST(OpenConnection, PacketLimitAnswersRefused) {
    struct Case {
        std::string Answer;
        std::string Error;
    };
    // 1023 is the largest number refused, since 1024 is accepted in the test above. Numbers below
    // the least size, negative ones included, are repeated as they are. Text that is no number is
    // quoted, with control bytes written as escapes so that they cannot act on a terminal; a size
    // suffix such as in "4M" and an empty answer fall in this group.
    const std::vector<Case> cases = {
        {"1", "max_allowed_packet: the server answered 1, less than the least packet size 1024"},
        {"0", "max_allowed_packet: the server answered 0, less than the least packet size 1024"},
        {"-5", "max_allowed_packet: the server answered -5, less than the least packet size 1024"},
        {"1023", "max_allowed_packet: the server answered 1023, less than the least packet size 1024"},
        {"4M", "max_allowed_packet: the server answered \"4M\", not a packet size"},
        {"1\x1b[2J\n", "max_allowed_packet: the server answered \"1\\x1b[2J\\x0a\", not a packet size"},
        {"", "max_allowed_packet: the server answered \"\", not a packet size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        FakeServer server;
        server.Script()
            .Login()
            .ExpectQuery("SELECT @@max_allowed_packet")
            .SendResultSet(testsupport::Columns({"@@max_allowed_packet"}), {{c.Answer}})
            .ExpectQuit()
            .ExpectEnd();
        auto opened = testsupport::Open(server.Dsn("maxAllowedPacket=0"));
        EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        testsupport::ExpectScriptsRan(server);
    }
}

// A negative maxAllowedPacket makes the client ask the server just as 0 does. The server's error
// comes back unchanged, and since the login is complete, the connection is closed with a quit.
TEST(OpenConnection, PacketLimitQueryFailingClosesWithQuit) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SELECT @@max_allowed_packet")
        .SendErr(1227, "42000", "Access denied; you need the SUPER privilege")
        .ExpectQuit()
        .ExpectEnd();
    auto opened = testsupport::Open(server.Dsn("maxAllowedPacket=-1"));
    EXPECT_EQ(testsupport::ErrorText(opened), "Error 1227 (42000): Access denied; you need the SUPER privilege");
    testsupport::ExpectScriptsRan(server);
}

// The charset value is a comma-separated list, tried from left to right with one SET NAMES for
// each piece. A piece the server refuses is passed over and its error is dropped once a later
// piece succeeds.
TEST(OpenConnection, CharsetPiecesUntilOneIsTaken) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SET NAMES utf8mb4")
        .SendErr(1115, "42000", "Unknown character set: 'utf8mb4'")
        .ExpectQuery("SET NAMES utf8")
        .SendOk()
        .ExpectQuit();
    // A positive maxAllowedPacket is used as given, so the script has no query for the server's
    // limit.
    auto opened = testsupport::Open(server.Dsn("charset=utf8mb4,utf8&maxAllowedPacket=1024"));
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);

    // The first piece taken ends the step.
    FakeServer second;
    // This script has room for one SET NAMES, so trying "utf8" after the success would break it.
    // The comma is written %2C here, which shows that the value is unescaped before it is split.
    second.Script().Login().ExpectQuery("SET NAMES utf8mb4").SendOk().ExpectQuit();
    auto first = testsupport::Open(second.Dsn("charset=utf8mb4%2Cutf8"));
    ASSERT_TRUE(first.Result) << testsupport::ErrorText(first);
    first.Result.value()->Close();
    testsupport::ExpectScriptsRan(second);
}

TEST(OpenConnection, SessionStatementFailuresCloseWithQuit) {
    struct Case {
        std::string Name;
        std::string Params;
        std::function<void(testsupport::FakeScript&)> Exchange;
        std::string Error;
    };
    // These rows fix three rules: when all pieces fail, the last error is reported, not the first;
    // an empty charset still sends its statement, with nothing after the space; and a parameter
    // the client does not know becomes a session variable in a SET.
    const std::vector<Case> cases = {
        {"every charset piece refused: the last error", "charset=a,b",
         [](auto& s) {
             s.ExpectQuery("SET NAMES a").SendErr(1115, "42000", "Unknown character set: 'a'");
             s.ExpectQuery("SET NAMES b").SendErr(1115, "42000", "Unknown character set: 'b'");
         },
         "Error 1115 (42000): Unknown character set: 'b'"},
        {"empty charset", "charset=",
         [](auto& s) { s.ExpectQuery("SET NAMES ").SendErr(1064, "42000", "You have an error in your SQL syntax"); },
         "Error 1064 (42000): You have an error in your SQL syntax"},
        {"unknown session variable", "nosuch=1",
         [](auto& s) { s.ExpectQuery("SET nosuch=1").SendErr(1193, "HY000", "Unknown system variable 'nosuch'"); },
         "Error 1193 (HY000): Unknown system variable 'nosuch'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        // The case's exchange is added between the login and the quit. The reference allows this,
        // as all the calls extend the same script.
        auto& script = server.Script().Login();
        c.Exchange(script);
        script.ExpectQuit().ExpectEnd();
        auto opened = testsupport::Open(server.Dsn(c.Params));
        EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        if (!opened.Result) {
            EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::Server);
        }
        testsupport::ExpectScriptsRan(server);
    }
}

// Although charset stands between the other two parameters in the DSN, SET NAMES goes out first
// and the rest share one SET. The script takes any command for that second statement, because the
// order of its variables is not fixed; its text is checked afterwards.
TEST(OpenConnection, OneSetForTheOtherVariablesAfterSetNames) {
    FakeServer server;
    server.Script().Login().ExpectQuery("SET NAMES utf8mb4").SendOk().ExpectCommand().SendOk().ExpectQuit();
    auto opened = testsupport::Open(server.Dsn("x=1&charset=utf8mb4&sql_mode=%27TRADITIONAL%27"));
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
    const auto packets = server.Received(0);
    // The response, SET NAMES, the joined SET and the quit.
    ASSERT_EQ(packets.size(), 4u);
    // Drops the leading command byte, leaving the statement's text. The quotes in it were %27 in
    // the DSN.
    const std::string set = packets[2].Payload.substr(1);
    EXPECT_TRUE(set == "SET x=1,sql_mode='TRADITIONAL'" || set == "SET sql_mode='TRADITIONAL',x=1") << set;
}

// A negative timeout counts as already run out, so the dial fails without reaching the server.
// That is why the server has no script and must have accepted nothing.
TEST(OpenConnection, NegativeTimeoutFailsAtOnce) {
    FakeServer server;
    auto opened = testsupport::Open(server.Dsn("timeout=-1s"));
    ASSERT_FALSE(opened.Result);
    EXPECT_EQ(opened.Result.error().Message, "dial tcp " + server.Address() + ": i/o timeout");
    EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::Timeout);
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST(OpenConnection, DialFailures) {
    // A port that was free: taken and let go.
    const std::string freed = [] {
        // The server is destroyed as the lambda returns, which releases its port while the
        // returned string keeps the address. The "refused" cases depend on nothing listening there
        // when they dial.
        FakeServer gone;
        return gone.Address();
    }();
    struct Case {
        std::string Name;
        std::string Dsn;
        std::string Error;
        bool SystemReason = false;  // the system's text follows; only the start is ours
    };
    // The rows follow the stages of a dial. An unknown network fails before the address is looked
    // at, so its error leaves the address out. A malformed address appears twice, once from the
    // dial and once from the address parser. A well-formed IPv6 address under tcp4 parses, but
    // then has no address of the right family.
    const std::vector<Case> cases = {
        {"refused", "u@tcp(" + freed + ")/", "dial tcp " + freed + ": connect: ", true},
        {"unknown network", "u@udp(127.0.0.1:1)/", "dial udp: unknown network udp"},
        {"IPv4 only, IPv6 address", "u@tcp4([::1]:3306)/", "dial tcp4 [::1]:3306: no suitable address found"},
        {"tcp6 address without port", "u@tcp6(::1)/", "dial tcp6 ::1: address ::1: too many colons in address"},
        // tcp4 and tcp6 addresses are taken as written (a port is added to tcp's alone).
        {"bracket not closed", "u@tcp6([::1:3306)/", "dial tcp6 [::1:3306: address [::1:3306: missing ']' in address"},
        {"bracketed host without port", "u@tcp6([::1])/", "dial tcp6 [::1]: address [::1]: missing port in address"},
        {"bracketed host, then not a colon", "u@tcp6([::1]x)/",
         "dial tcp6 [::1]x: address [::1]x: missing port in address"},
        {"bracketed host, a colon further on", "u@tcp6([::1]x:3306)/",
         "dial tcp6 [::1]x:3306: address [::1]x:3306: too many colons in address"},
        {"host without port", "u@tcp4(localhost)/", "dial tcp4 localhost: address localhost: missing port in address"},
        {"bracket in a host without brackets", "u@tcp4(a]b:3306)/",
         "dial tcp4 a]b:3306: address a]b:3306: unexpected bracket in address"},
        // The reason: the system's, or that the system has no local sockets.
        {"missing socket", "u@unix(/nonexistent/idx.sock)/", "dial unix /nonexistent/idx.sock: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto opened = testsupport::Open(c.Dsn);
        if (c.SystemReason) {
            EXPECT_TRUE(testsupport::ErrorText(opened).starts_with(c.Error)) << testsupport::ErrorText(opened);
            // The text must be longer than the fixed start, so an error that lost the system's
            // reason would fail here.
            EXPECT_GT(testsupport::ErrorText(opened).size(), c.Error.size());
        } else {
            EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        }
        EXPECT_TRUE(opened.Log.empty());
    }
    // The table checks just the start of this error. Here the full text is held, including the
    // system's wording for a refused connection.
    EXPECT_EQ(testsupport::ErrorText(testsupport::Open("u@tcp(" + freed + ")/")),
              "dial tcp " + freed + ": connect: Connection refused");
}

TEST(OpenConnection, HostNameIsLookedUp) {
    FakeServer server;
    server.Script().Login().ExpectQuit();
    // The port follows the last colon of the address. The DSN is then built by hand, to put the
    // name localhost where the server's own address would stand.
    const std::string port = server.Address().substr(server.Address().rfind(':') + 1);
    auto opened = testsupport::Open(testsupport::kCredentials + "@tcp(localhost:" + port + ")/");
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
}

TEST(OpenConnection, LocalSocket) {
    if (!FakeServer::LocalSocketsAvailable()) GTEST_SKIP() << "no local sockets here";
    FakeServer server(FakeServer::Kind::Unix);
    server.Script().Login().ExpectPing().SendOk().ExpectQuit().ExpectEnd();
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    EXPECT_TRUE(opened.Result.value()->Ping());
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
}

// The DSN sets no readTimeout, so the cancellation is what must end the wait for a greeting held
// back for five seconds.
TEST(OpenConnection, CancelledWhileWaitingForTheGreeting) {
    FakeServer server;
    server.Script().Delay(std::chrono::seconds(5)).Greeting();
    connstr::Cancellation cancel;
    // The cancellation is captured by value, yet cancelling the copy stops the opening: copies
    // share one state.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.Cancel(util::Error("context canceled", util::ErrorKind::Canceled));
    });
    const auto started = std::chrono::steady_clock::now();
    auto opened = testsupport::Open(server.Dsn(), cancel);
    // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying
    // a std::thread that is still joinable ends the whole program.
    canceller.join();
    ASSERT_FALSE(opened.Result);
    EXPECT_EQ(opened.Result.error().Message, "context canceled");
    EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::Canceled);
    EXPECT_TRUE(opened.Log.empty());  // a cancelled read is not logged
    // Four seconds is less than the server's delay of five, so passing means the opening did not
    // sit out the greeting. The usual time is near the canceller's 100 ms, which leaves room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

// A cancellation that has already fired is noticed before the dial. The caller gets the very error
// given to Cancel, and the server, which needs no script, sees no connection.
TEST(OpenConnection, AlreadyCancelledDoesNotDial) {
    FakeServer server;
    connstr::Cancellation cancel;
    cancel.Cancel(util::Error("gave up", util::ErrorKind::Canceled));
    auto opened = testsupport::Open(server.Dsn(), cancel);
    EXPECT_EQ(testsupport::ErrorText(opened), "gave up");
    EXPECT_EQ(server.Accepted(), 0u);
}

}  // namespace
