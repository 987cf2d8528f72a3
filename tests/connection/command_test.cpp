// Commands of an open connection against the fake server: result sets and
// rows, failures in the middle of a reply, time-outs, the BadConnection
// cases, local files and cancellation.
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "connection/connection_test_util.h"
#include "support/temp_dir.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/framing.h"

namespace {

namespace codec = connstr::codec;
using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::FakeSession;

std::unique_ptr<connstr::Connection> OpenOrFail(FakeServer& server, const std::string& params = {}) {
    auto opened = testsupport::Open(server.Dsn(params));
    EXPECT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    EXPECT_TRUE(opened.Log.empty());
    if (!opened.Result) return nullptr;
    return std::move(opened.Result.value());
}

// All rows of the current result, or the first error.
util::Result<std::vector<connstr::Row>> ReadRows(connstr::Connection& conn) {
    std::vector<connstr::Row> rows;
    // One row object is filled again by each NextRow, so push_back below has to copy it, not move
    // it.
    connstr::Row row;
    for (;;) {
        // NextRow has three outcomes: an error, false at the end of the rows, or true with `row`
        // filled. On an error the rows read so far are dropped, so callers see either the whole
        // result or just the error.
        auto more = conn.NextRow(row);
        if (!more) return more.takeError();
        if (!more.value()) return rows;
        rows.push_back(row);
    }
}

// Sends `payload` with this sequence id (and counts on from it).
testsupport::FakeStep SendWithSequence(std::string payload, std::uint8_t sequence) {
    // The step runs after this function has returned, so it holds copies of both arguments, not
    // references.
    return [payload, sequence](FakeSession& s) {
        // The id has to be set before the write that uses it. A command goes out with id 0 and its
        // reply should carry 1, so 5 is ahead of what the client expects and 0 is behind.
        s.Sequence() = sequence;
        s.WritePayload(payload);
    };
}

codec::ServerError ServerErr(std::uint16_t number, std::string state, std::string message) {
    codec::ServerError error;
    error.Number = number;
    error.SqlState = std::move(state);
    error.Message = std::move(message);
    return error;
}

TEST(Query, RowsWithNullAndAnyBytes) {
    FakeServer server;
    const std::string binary("\xff\x00\xfe\x80 not UTF-8", 15);
    server.Script()
        .Login()
        .ExpectQuery("SELECT a, b")
        .SendResultSet(testsupport::Columns({"a", "b"}), {{"1", std::nullopt}, {binary, ""}})
        .ExpectPing()
        .SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    auto columns = conn->Query("SELECT a, b");
    ASSERT_TRUE(columns) << columns.error().Message;
    EXPECT_EQ(columns.value(), (std::vector<std::string>{"a", "b"}));
    auto rows = ReadRows(*conn);
    ASSERT_TRUE(rows) << rows.error().Message;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows.value()[0], (connstr::Row{"1", std::nullopt}));
    EXPECT_EQ(rows.value()[1], (connstr::Row{binary, ""}));
    // After the end the cursor stays ended, and the connection is free.
    connstr::Row row;
    auto again = conn->NextRow(row);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());
    EXPECT_TRUE(conn->Ping());
    testsupport::ExpectScriptsRan(server);
}

TEST(Query, ColumnNamesWithAndWithoutAlias) {
    auto columns = testsupport::Columns({"a", "b"});
    columns[0].Table = "t";
    columns[0].OrgTable = "tables_real_name";
    for (const bool alias : {false, true}) {
        SCOPED_TRACE(alias ? "columnsWithAlias" : "plain names");
        FakeServer server;
        server.Script().Login().ExpectQuery("SELECT t.a, 1 AS b FROM x t").SendResultSet(columns, {});
        auto conn = OpenOrFail(server, alias ? "columnsWithAlias=true" : "");
        ASSERT_TRUE(conn);
        auto names = conn->Query("SELECT t.a, 1 AS b FROM x t");
        ASSERT_TRUE(names) << names.error().Message;
        EXPECT_EQ(names.value(), alias ? (std::vector<std::string>{"t.a", "b"}) : (std::vector<std::string>{"a", "b"}));
        auto rows = ReadRows(*conn);
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->empty());
        testsupport::ExpectScriptsRan(server);
    }
}

TEST(Query, StatementWithoutResultSet) {
    FakeServer server;
    server.Script().Login().ExpectQuery("DO 1").SendOk().ExpectPing().SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    auto columns = conn->Query("DO 1");
    ASSERT_TRUE(columns) << columns.error().Message;
    EXPECT_TRUE(columns->empty());
    connstr::Row row;
    auto next = conn->NextRow(row);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next.value());
    EXPECT_TRUE(conn->Ping());
    testsupport::ExpectScriptsRan(server);
}

TEST(Query, StatementTextGoesOutByteForByte) {
    const std::string sql = "\n\t\tSELECT 'é', '\\n' -- x\n;\n\t";
    FakeServer server;
    server.Script().Login().ExpectQuery(sql).SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->Query(sql));
    testsupport::ExpectScriptsRan(server);
}

TEST(Query, ResultsWithoutRowsAheadAndAfterAreReadAndDropped) {
    constexpr std::uint16_t kMore = codec::SERVER_STATUS_AUTOCOMMIT | codec::SERVER_MORE_RESULTS_EXISTS;
    codec::OkPacket first;
    first.StatusFlags = kMore;
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SET @a=1; SELECT @a; DO 2")
        .SendOk(first)
        .SendResultSet(testsupport::Columns({"@a"}), {{"1"}}, kMore)
        .SendOk()
        .ExpectPing()
        .SendOk();
    auto conn = OpenOrFail(server, "multiStatements=true");
    ASSERT_TRUE(conn);
    auto columns = conn->Query("SET @a=1; SELECT @a; DO 2");
    ASSERT_TRUE(columns) << columns.error().Message;
    EXPECT_EQ(columns.value(), std::vector<std::string>{"@a"});
    auto rows = ReadRows(*conn);
    ASSERT_TRUE(rows) << rows.error().Message;
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_TRUE(conn->Ping());
    testsupport::ExpectScriptsRan(server);
}

TEST(Query, ServerErrorInPlaceOfARow) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SELECT slow()")
        .SendColumns(testsupport::Columns({"x"}))
        .SendRow({"1"})
        .Send(codec::EncodeErr(ServerErr(1317, "70100", "Query execution was interrupted")))
        .ExpectPing()
        .SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Query("SELECT slow()"));
    auto rows = ReadRows(*conn);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().Message, "Error 1317 (70100): Query execution was interrupted");
    EXPECT_EQ(rows.error().Kind, util::ErrorKind::Server);
    EXPECT_TRUE(conn->Valid());
    EXPECT_TRUE(conn->Ping());
    testsupport::ExpectScriptsRan(server);
}

// Replies that break the connection: the command fails, the connection is
// closed, and a later command is refused with BadConnection.
TEST(Query, BrokenReplies) {
    struct Case {
        std::string Name;
        std::string Params;
        std::function<void(testsupport::FakeScript&)> Reply;
        std::string Error;
        std::vector<std::string> Logged;  // parts of the log lines, in order
        bool InRows = false;              // the failure comes while reading rows
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"connection dropped mid-rows", "",
         [](auto& s) { s.SendColumns(testsupport::Columns({"x"})).SendRow({"1"}).Close(); }, "invalid connection",
         {"connection closed by the server"}, true},
        {"reply slower than readTimeout", "readTimeout=200ms", [](auto& s) { s.Delay(1200ms).SendOk(); },
         "invalid connection", {": i/o timeout"}},
        {"rows slower than readTimeout", "readTimeout=200ms",
         // clang-format on
         [](auto& s) { s.SendColumns(testsupport::Columns({"x"})).Delay(1200ms).SendRow({"1"}); },
         // clang-format off
         "invalid connection", {": i/o timeout"}, true},
        {"sequence id ahead", "", [](auto& s) { s.Do("reply with id 5", SendWithSequence(codec::EncodeOk({}), 5)); },
         std::string(codec::kErrPktSyncMul), {}},
        {"sequence id behind", "", [](auto& s) { s.Do("reply with id 0", SendWithSequence(codec::EncodeOk({}), 0)); },
         std::string(codec::kErrPktSync), {}},
        {"zero-length packet", "", [](auto& s) { s.SendRaw(std::string("\0\0\0\1", 4)); }, "invalid connection",
         // clang-format on
         {"malformed packet"}},
        {"broken column count", "", [](auto& s) { s.Send(std::string("\xfc\x01", 2)); }, "malformed packet", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        auto& script = server.Script().Login().ExpectQuery("SELECT x");
        c.Reply(script);
        auto conn = OpenOrFail(server, c.Params);
        ASSERT_TRUE(conn);
        testsupport::CaptureOutput capture;
        auto columns = conn->Query("SELECT x");
        util::Error error;
        if (c.InRows) {
            ASSERT_TRUE(columns) << columns.error().Message;
            auto rows = ReadRows(*conn);
            ASSERT_FALSE(rows);
            error = rows.error();
        } else {
            ASSERT_FALSE(columns);
            error = columns.error();
        }
        EXPECT_EQ(error.Message, c.Error);
        EXPECT_NE(error.Kind, util::ErrorKind::BadConnection);
        EXPECT_FALSE(conn->Valid());
        const auto log = testsupport::LogMessages(capture.Stop());
        ASSERT_EQ(log.size(), c.Logged.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_NE(log[i].find(c.Logged[i]), std::string::npos) << log[i];
        }
        // A closed connection refuses the next command.
        testsupport::CaptureOutput again;
        auto refused = conn->Ping();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().Kind, util::ErrorKind::BadConnection);
        EXPECT_EQ(refused.error().Message, "bad connection: invalid connection");
        EXPECT_EQ(testsupport::LogMessages(again.Stop()), std::vector<std::string>{"invalid connection"});
    }
}

TEST(Query, ReadOnlyErrors) {
    struct Case {
        std::uint16_t Number;
        bool Reject;
    };
    for (const Case c : {Case{1290, true}, Case{1792, true}, Case{1290, false}, Case{1792, false}}) {
        SCOPED_TRACE(std::to_string(c.Number) + (c.Reject ? " with rejectReadOnly" : " without"));
        const auto error = ServerErr(c.Number, "HY000", "read only");
        const std::string text = "Error " + std::to_string(c.Number) + " (HY000): read only";
        FakeServer server;
        auto& script = server.Script().Login().ExpectQuery("INSERT INTO t VALUES (1)").Send(codec::EncodeErr(error));
        if (!c.Reject) script.ExpectPing().SendOk();
        auto conn = OpenOrFail(server, c.Reject ? "rejectReadOnly=true" : "");
        ASSERT_TRUE(conn);
        auto result = conn->Query("INSERT INTO t VALUES (1)");
        ASSERT_FALSE(result);
        if (c.Reject) {
            EXPECT_EQ(result.error().Kind, util::ErrorKind::BadConnection);
            EXPECT_EQ(result.error().Message, "bad connection: " + text);
            EXPECT_FALSE(conn->Valid());
        } else {
            EXPECT_EQ(result.error().Kind, util::ErrorKind::Server);
            EXPECT_EQ(result.error().Message, text);
            EXPECT_TRUE(conn->Ping());
        }
        testsupport::ExpectScriptsRan(server);
    }
}

TEST(Ping, ServerError) {
    FakeServer server;
    server.Script().Login().ExpectPing().SendErr(1053, "08S01", "Server shutdown in progress");
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    auto pinged = conn->Ping();
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Message, "Error 1053 (08S01): Server shutdown in progress");
    testsupport::ExpectScriptsRan(server);
}

TEST(Commands, BusyBufferWhenRowsAreUnread) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SELECT x")
        .SendResultSet(testsupport::Columns({"x"}), {{"1"}, {"2"}})
        .ExpectEnd();  // neither the ping nor a quit
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Query("SELECT x"));
    testsupport::CaptureOutput capture;
    auto pinged = conn->Ping();
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Kind, util::ErrorKind::BadConnection);
    EXPECT_EQ(pinged.error().Message, "bad connection: busy buffer");
    EXPECT_FALSE(conn->Valid());
    conn->Close();
    EXPECT_EQ(testsupport::LogMessages(capture.Stop()), std::vector<std::string>{"busy buffer"});
    testsupport::ExpectScriptsRan(server);
}

// The close as the process exits: a quit on an idle connection, none into a
// reply still coming, and not a word in the log whatever happens.
TEST(Commands, CloseAtExitQuitsWhenIdleAndLogsNothing) {
    struct Case {
        std::string Name;
        std::function<void(testsupport::FakeScript&)> Script;
        // Runs after the login but before the output is captured, so what it logs is not held
        // against CloseAtExit.
        std::function<void(connstr::Connection&, FakeServer&)> Before;
        // The login response is always the first. Idle makes 2 with the quit, unread rows make 2
        // with the query and no quit, and a server that has gone leaves 1. A connection closed
        // before makes 2, the quit being the one from Close.
        std::size_t Packets;  // the client's packets the server received
    };
    const std::vector<Case> cases = {
        {"idle", [](auto& s) { s.ExpectQuit().ExpectEnd(); }, [](auto&, auto&) {}, 2},
        {"rows unread",
         [](auto& s) { s.ExpectQuery("SELECT x").SendResultSet(testsupport::Columns({"x"}), {{"1"}}).ExpectEnd(); },
         [](auto& conn, auto&) { ASSERT_TRUE(conn.Query("SELECT x")); }, 2},
        {"server gone", [](auto& s) { s.Close(); },
         [](auto&, auto& server) {
             // The script being done means the server has closed its end; the pause gives the
             // client's socket time to see it.
             ASSERT_TRUE(server.WaitDone());
             std::this_thread::sleep_for(50ms);
         },
         1},
        {"closed before", [](auto& s) { s.ExpectQuit().ExpectEnd(); }, [](auto& conn, auto&) { conn.Close(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeServer server;
        c.Script(server.Script().Login());
        auto conn = OpenOrFail(server);
        ASSERT_TRUE(conn);
        // An ASSERT that fails inside Before leaves just that function, so the test goes on and
        // the checks below still run.
        c.Before(*conn, server);
        testsupport::CaptureOutput err;
        testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
        conn->CloseAtExit();
        EXPECT_FALSE(conn->Valid());
        EXPECT_EQ(out.Stop() + err.Stop(), "");
        // The server has to be finished before its packets are counted, or a late quit could be
        // missed.
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Problems(), std::vector<std::string>{});
        EXPECT_EQ(server.Received(0).size(), c.Packets);
    }
}

TEST(Commands, ClosedConnectionRefusesCommands) {
    FakeServer server;
    server.Script().Login().ExpectQuit().ExpectEnd();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->Reuse());
    conn->Close();
    conn->Close();  // the second close does nothing: one quit
    EXPECT_FALSE(conn->Valid());
    testsupport::CaptureOutput capture;
    auto query = conn->Query("SELECT 1");
    auto ping = conn->Ping();
    auto reuse = conn->Reuse();
    for (const util::Status& status : {query ? util::Status() : util::Status(query.error()), ping, reuse}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().Kind, util::ErrorKind::BadConnection);
        EXPECT_TRUE(status.error().Message.starts_with("bad connection: ")) << status.error().Message;
    }
    EXPECT_EQ(query.error().Message, "bad connection: invalid connection");
    // The two commands are logged; the pool's reuse is not.
    EXPECT_EQ(testsupport::LogMessages(capture.Stop()),
              (std::vector<std::string>{"invalid connection", "invalid connection"}));
    testsupport::ExpectScriptsRan(server);
    EXPECT_EQ(server.Received(0).size(), 2u);  // the response and one quit
}

TEST(Commands, LivenessCheckAfterReuse) {
    // A negative readTimeout sets no deadline of its own, so the one armed by
    // the liveness check (now) stays for the reply: the read times out.
    FakeServer server;
    server.Script().Login().ExpectPing().SendOk().ExpectPing().ExpectEnd();
    auto conn = OpenOrFail(server, "readTimeout=-1s");
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->Ping());
    ASSERT_TRUE(conn->Reuse());
    testsupport::CaptureOutput capture;
    auto pinged = conn->Ping();
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Message, "invalid connection");
    const auto log = testsupport::LogMessages(capture.Stop());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(": i/o timeout")) << log[0];
    conn.reset();
    testsupport::ExpectScriptsRan(server);

    // Without the check, reuse changes nothing.
    FakeServer unchecked;
    unchecked.Script().Login().ExpectPing().SendOk();
    auto other = OpenOrFail(unchecked, "readTimeout=-1s&checkConnLiveness=false");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->Reuse());
    EXPECT_TRUE(other->Ping());
    testsupport::ExpectScriptsRan(unchecked);
}

TEST(Commands, FirstWriteFailingBeforeAnyByteIsBadConnection) {
    FakeServer server;
    server.Script().Login().Reset();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    testsupport::ExpectScriptsRan(server);
    std::this_thread::sleep_for(100ms);  // the reset reaches the client
    testsupport::CaptureOutput capture;
    auto pinged = conn->Ping();
    ASSERT_FALSE(pinged);
    EXPECT_EQ(pinged.error().Kind, util::ErrorKind::BadConnection);
    EXPECT_TRUE(pinged.error().Message.starts_with("bad connection: write tcp ")) << pinged.error().Message;
    EXPECT_FALSE(conn->Valid());
    EXPECT_TRUE(testsupport::LogMessages(capture.Stop()).empty());
}

TEST(Commands, WriteFailingAfterPartOfACommand) {
    FakeServer server;
    server.Script().Login().Do("read a little, then reset", [](FakeSession& s) {
        s.ReadBytes(100000);
        s.ResetSocket();
    });
    auto conn = OpenOrFail(server, "maxAllowedPacket=67108864");
    ASSERT_TRUE(conn);
    testsupport::CaptureOutput capture;
    auto result = conn->Query("SELECT '" + std::string(30 << 20, 'x') + "'");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message, "invalid connection");
    const auto log = testsupport::LogMessages(capture.Stop());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("write tcp 127.0.0.1:")) << log[0];
    EXPECT_FALSE(conn->Valid());
    testsupport::ExpectScriptsRan(server);
}

TEST(Commands, WriteSlowerThanWriteTimeout) {
    FakeServer server;
    server.Script().Login().Delay(3s);  // reads nothing meanwhile
    auto conn = OpenOrFail(server, "maxAllowedPacket=67108864&writeTimeout=300ms");
    ASSERT_TRUE(conn);
    testsupport::CaptureOutput capture;
    auto result = conn->Query("SELECT '" + std::string(60 << 20, 'x') + "'");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message, "invalid connection");
    const auto log = testsupport::LogMessages(capture.Stop());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(": i/o timeout")) << log[0];
    EXPECT_TRUE(log[0].starts_with("write ")) << log[0];
}

TEST(LocalFile, ServedRefusedAndReaders) {
    testsupport::TempWorkDir dir;
    const std::string content = "a,b\n1,2\n";
    std::ofstream((dir.Path() / "data.csv").string(), std::ios::binary) << content;
    const std::string path = (dir.Path() / "data.csv").string();
    const std::string missing = (dir.Path() / "missing.csv").string();

    struct Case {
        std::string Name;
        std::string Params;
        std::string Requested;
        std::string Error;  // empty: served
        std::string Sent;   // the file's bytes as the server got them
    };
    const std::vector<Case> cases = {
        {"served", "allowAllFiles=true", path, "", content},
        {"served, name in double quotes", "allowAllFiles=true", "\"" + path + "\"", "", content},
        {"refused", "", path, "local file '" + path + "' is not registered", ""},
        {"reader refused", "allowAllFiles=true", "Reader::feed", "Reader 'feed' is not registered", ""},
        {"reader after a slash refused", "", "/x/Reader::feed", "Reader 'feed' is not registered", ""},
        {"missing file", "allowAllFiles=true", missing, "?", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string sql = "LOAD DATA LOCAL INFILE 'x' INTO TABLE t";
        FakeServer server;
        server.Script()
            .Login()
            .ExpectQuery(sql)
            .Send(codec::EncodeLocalInfileRequest(c.Requested))
            .ExpectLocalFileData()
            .SendOk()
            .ExpectPing()
            .SendOk();
        auto conn = OpenOrFail(server, c.Params);
        ASSERT_TRUE(conn);
        auto result = conn->Query(sql);
        if (c.Error.empty()) {
            EXPECT_TRUE(result) << result.error().Message;
        } else if (c.Error == "?") {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().Message.find(missing), std::string::npos) << result.error().Message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().Message, c.Error);
        }
        EXPECT_TRUE(conn->Ping());
        testsupport::ExpectScriptsRan(server);
        // The packets after the query: the content (if any), then the empty one.
        const auto packets = server.Received(0);
        std::string sent;
        for (std::size_t i = 2; i + 2 < packets.size(); ++i) sent += packets[i].Payload;
        EXPECT_EQ(sent, c.Sent);
        ASSERT_GE(packets.size(), 4u);
        EXPECT_EQ(packets[packets.size() - 2].Payload, "");
    }
}

TEST(LocalFile, RefusalWinsOverTheServersError) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t")
        .Send(codec::EncodeLocalInfileRequest("/etc/passwd"))
        .ExpectPayloadEq("", "the empty packet")
        .SendErr(1148, "42000", "The used command is not allowed with this MariaDB version");
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    auto result = conn->Query("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message, "local file '/etc/passwd' is not registered");
    testsupport::ExpectScriptsRan(server);
}

void CancelLater(const connstr::Cancellation& cancel, std::chrono::milliseconds after) {
    // The thread works on a copy of the Cancellation, and cancelling that copy reaches the
    // caller's command, so copies share their state. It is detached so that the caller can go
    // straight on to the call that is to be interrupted.
    std::thread([cancel, after] {
        std::this_thread::sleep_for(after);
        cancel.Cancel(util::Error("context canceled", util::ErrorKind::Canceled));
    }).detach();
}

TEST(Cancellation, DuringAQuery) {
    FakeServer server;
    server.Script().Login().ExpectQuery("SELECT SLEEP(5)").Delay(5s).SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    connstr::Cancellation cancel;
    CancelLater(cancel, 100ms);
    testsupport::CaptureOutput capture;
    const auto started = std::chrono::steady_clock::now();
    auto result = conn->Query("SELECT SLEEP(5)", cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message, "context canceled");
    EXPECT_EQ(result.error().Kind, util::ErrorKind::Canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_FALSE(conn->Valid());
    EXPECT_TRUE(testsupport::LogMessages(capture.Stop()).empty());
}

TEST(Cancellation, WhileReadingRows) {
    FakeServer server;
    server.Script()
        .Login()
        .ExpectQuery("SELECT x")
        .SendColumns(testsupport::Columns({"x"}))
        .SendRow({"1"})
        .Delay(5s)
        .SendRow({"2"});
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);
    connstr::Cancellation cancel;
    // NextRow takes no Cancellation of its own; the one given to the query stays in force until
    // the rows end.
    ASSERT_TRUE(conn->Query("SELECT x", cancel));
    connstr::Row row;
    // The first row is sent before the delay. The cancel is started after it has been read, so it
    // falls into the wait for the second.
    ASSERT_TRUE(conn->NextRow(row));
    CancelLater(cancel, 100ms);
    auto next = conn->NextRow(row);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().Message, "context canceled");
    EXPECT_FALSE(conn->Valid());
}

// A cancellation ends the connection in order: the rest of the reply read
// (within a short bound), the quit, the socket closed, so that a server
// counts no aborted client. A server that stalls is left within a second:
// its quit waits behind the reply it still owes.
TEST(Cancellation, EndsWithTheRepliesRestThenQuit) {
    using Work = std::function<util::Status(connstr::Connection&, const connstr::Cancellation&)>;
    const Work query = [](connstr::Connection& conn, const connstr::Cancellation& cancel) -> util::Status {
        auto columns = conn.Query("SELECT x", cancel);
        if (!columns) return columns.takeError();
        auto rows = ReadRows(conn);
        if (!rows) return rows.takeError();
        return util::Error("the rows ended");
    };
    const Work secondRow = [](connstr::Connection& conn, const connstr::Cancellation& cancel) -> util::Status {
        if (auto columns = conn.Query("SELECT x", cancel); !columns) return columns.takeError();
        connstr::Row row;
        if (auto first = conn.NextRow(row); !first || !*first) return util::Error("no first row");
        auto second = conn.NextRow(row);
        if (!second) return second.takeError();
        return util::Error("a second row");
    };
    const Work ping = [](connstr::Connection& conn, const connstr::Cancellation& cancel) { return conn.Ping(cancel); };
    struct Case {
        std::string Name;
        std::function<void(testsupport::FakeScript&)> Server;  // after the login, up to the quit
        Work Client;
    };
    const std::vector<Case> cases = {
        {"the reply comes after the cancellation",
         [](auto& s) {
             s.ExpectQuery("SELECT x").Delay(150ms).SendResultSet(testsupport::Columns({"x"}), {{"1"}, {"2"}});
         },
         query},
        {"the server stalls before its reply", [](auto& s) { s.ExpectQuery("SELECT x").Delay(1200ms); }, query},
        {"the rest of the rows comes after the cancellation",
         [](auto& s) {
             s.ExpectQuery("SELECT x")
                 .SendColumns(testsupport::Columns({"x"}))
                 .SendRow({"1"})
                 .Delay(150ms)
                 .SendRow({"2"})
                 .SendEndOfRows();
         },
         secondRow},
        {"the server stalls between rows",
         [](auto& s) {
             s.ExpectQuery("SELECT x").SendColumns(testsupport::Columns({"x"})).SendRow({"1"}).Delay(1200ms);
         },
         secondRow},
        {"a ping's answer comes after the cancellation", [](auto& s) { s.ExpectPing().Delay(150ms).SendOk(); }, ping},
        {"the server stalls before its answer to a ping", [](auto& s) { s.ExpectPing().Delay(1200ms); }, ping},
    };
    for (const Case& c : cases) {
        // In the clear and inside TLS, whose session the working thread
        // alone touches, the quit included.
        for (const bool tls : {false, true}) {
            SCOPED_TRACE(c.Name + (tls ? ", over TLS" : ""));
            FakeServer server;
            testsupport::FakeGreeting greeting;
            greeting.Tls = tls;
            testsupport::FakeScript& script = server.Script().Greeting(greeting);
            if (tls) script.ExpectSslRequest().StartTls();
            script.ExpectHandshakeResponse().SendOk();
            c.Server(script);
            script.ExpectQuit().ExpectEnd();
            auto conn = OpenOrFail(server, tls ? "tls=skip-verify" : "");
            ASSERT_TRUE(conn);
            connstr::Cancellation cancel;
            CancelLater(cancel, 50ms);
            testsupport::CaptureOutput capture;
            const auto started = std::chrono::steady_clock::now();
            const util::Status status = c.Client(*conn, cancel);
            const auto took = std::chrono::steady_clock::now() - started;
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().Message, "context canceled");
            EXPECT_EQ(status.error().Kind, util::ErrorKind::Canceled);
            EXPECT_LT(took, 1s);
            EXPECT_FALSE(conn->Valid());
            EXPECT_TRUE(testsupport::LogMessages(capture.Stop()).empty());
            testsupport::ExpectScriptsRan(server);
        }
    }
}

TEST(Cancellation, BeforeAndAfterTheCommand) {
    FakeServer server;
    server.Script().Login().ExpectPing().SendOk().ExpectPing().SendOk();
    auto conn = OpenOrFail(server);
    ASSERT_TRUE(conn);

    // Already cancelled: nothing is sent, the connection stays.
    connstr::Cancellation gone;
    gone.Cancel(util::Error("gave up", util::ErrorKind::Canceled));
    auto refused = conn->Ping(gone);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message, "gave up");
    EXPECT_TRUE(conn->Valid());

    // Cancelled after the command ended: the watcher stood down.
    connstr::Cancellation late;
    EXPECT_TRUE(conn->Ping(late));
    late.Cancel(util::Error("too late", util::ErrorKind::Canceled));
    EXPECT_TRUE(conn->Valid());
    EXPECT_TRUE(conn->Ping());
    testsupport::ExpectScriptsRan(server);
}

}  // namespace
