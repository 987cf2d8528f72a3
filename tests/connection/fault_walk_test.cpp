// A fault at every step of a connection, in memory. Each scenario (an
// opening by one authentication path, session statements, commands, a result
// set, a local file) runs once cleanly over a stream that hands out the
// server's bytes one at a time; then every dial, TLS handshake, read and
// write of that run fails in turn, in each way it can. The caller must get
// the error that the rules give for that step (BadConnection only for an
// unreadable greeting and for a command of which no byte left), the client's
// log line for it, a connection that refuses further work, and no operation
// after the fault: nothing retried on the broken stream, nothing waited for.
// A cancellation alone ends the connection in order once logged in: the
// rest of the server's reply read, then the quit command where the server
// takes a command.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "connection/connection_test_util.h"
#include "support/fake_server/test_stream.h"
#include "support/temp_dir.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"
#include "util/connstr/connection/connection.h"
#include "util/connstr/connection/mysql_connection.h"
#include "util/platform/platform.h"

namespace {

namespace codec = connstr::codec;
using testsupport::StreamFault;
using testsupport::StreamFaultAt;
using testsupport::StreamOp;
using testsupport::StreamScript;
using testsupport::TestStream;

// The Work of scenarios that name none. The empty Status is success, so RunScenario keeps the
// result of the opening and the run ends with the login.
util::Status OpenOnly(connstr::Connection&, const connstr::Cancellation&) { return {}; }

// The scenarios are written with designated initializers, which C++ accepts only in the order of
// declaration, so a new field must go where the lists below can name it in turn.
struct Scenario {
    std::string Name{};
    std::string Params{};  // of the connection string
    bool Local = false;    // a local socket
    // Called once per run with a fresh script, and once more by the test to look up step labels.
    // It must append the same steps each time, because a step number recorded in one run is used
    // as an index into another copy.
    std::function<void(StreamScript&)> Server{};
    // The work after the opening; its first failure.
    std::function<util::Status(connstr::Connection&, const connstr::Cancellation&)> Work = OpenOnly;
    // Left empty, it demands a clean run that logs nothing.
    std::vector<std::string> Log{};  // ClientLog lines of the clean run
};

// What one run left behind.
struct Outcome {
    util::Status Status;  // the first failure of the opening or the work
    bool Valid = false;
    bool StreamOpen = false;
    bool AtEnd = false;
    bool FaultFired = false;
    bool QuitSent = false;
    std::vector<testsupport::StreamOperation> Operations;
    std::vector<std::string> Problems;
    // Set only when the connection is no longer valid. Otherwise it keeps its default, which is
    // success.
    util::Status Again;  // a ping afterwards
};

// The ClientLog lines of many runs come from one capture of standard error
// (a capture per run costs a file per run): a marker line "@@<key>" goes
// before each part, and SplitLogs gives each key its lines.
void Mark(const std::string& key) { util::platform::WriteStream(util::platform::Stream::Err, "@@" + key + "\n"); }

std::map<std::string, std::vector<std::string>> SplitLogs(std::string_view text) {
    std::map<std::string, std::vector<std::string>> logs;
    std::string key;
    std::string part;
    const auto flush = [&] {
        if (!key.empty()) logs[key] = testsupport::LogMessages(part);
        part.clear();
    };
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with("@@")) {
            flush();
            key = std::string(line.substr(2));
        } else {
            part.append(line).append("\n");
        }
    }
    flush();
    return logs;
}

// One run of a scenario; its log lines under `key` and `key` + " again".
Outcome RunScenario(const Scenario& scenario, std::optional<StreamFaultAt> fault, const std::string& key) {
    StreamScript script;
    scenario.Server(script);
    auto stream = std::make_unique<TestStream>(script, fault, scenario.Local);
    const TestStream& seen = *stream;
    connstr::MysqlConnection conn(
        testsupport::Settings(testsupport::kCredentials + "@tcp(db.test:3306)/?" + scenario.Params), std::move(stream));
    connstr::Cancellation cancel;
    Outcome run;
    Mark(key);
    run.Status = conn.Open(cancel);
    if (run.Status) run.Status = scenario.Work(conn, cancel);
    run.Valid = conn.Valid();
    run.StreamOpen = seen.IsOpen();
    run.AtEnd = seen.AtEnd();
    run.FaultFired = seen.FaultFired();
    run.QuitSent = seen.QuitSent();
    run.Operations = seen.Operations();
    run.Problems = seen.Problems();
    Mark(key + " again");
    if (!run.Valid) run.Again = conn.Ping({});
    return run;
}

// The operations after a fault.
enum class AfterFault {
    Nothing,        // no retry, no quit, no wait
    Reads,          // reads of the rest of the server's reply, up to where it stops
    ReadsThenQuit,  // ... to its end, then the quit command
};

struct Expected {
    std::string Message;
    util::ErrorKind Kind = util::ErrorKind::Plain;
    std::optional<std::string> Logged;  // the ClientLog line the fault writes
    AfterFault After = AfterFault::Nothing;
};

// What follows a cancellation at `op` on the step `at`. Before the login
// ends (no command sent yet), and when it cut what the client was sending,
// nothing. Else the rest of the reply is read and the quit sent, unless the
// reply asks for a local file (the server then waits for the file, not for
// a command): its rest is read up to the request, and no quit.
AfterFault AfterCancel(const std::vector<StreamScript::Step>& steps, std::size_t at, StreamOp op) {
    bool loggedIn = false;
    for (std::size_t i = 0; i <= at && i < steps.size(); ++i) loggedIn = loggedIn || steps[i].StartsCommand;
    if (!loggedIn) return AfterFault::Nothing;
    if (op == StreamOp::Write) return steps[at].StartsCommand ? AfterFault::ReadsThenQuit : AfterFault::Nothing;
    for (std::size_t i = at; i < steps.size() && steps[i].Op == StreamOp::Read; ++i) {
        if (steps[i].Label == "the file request") return AfterFault::Reads;
    }
    return AfterFault::ReadsThenQuit;
}

Expected ExpectedFor(const std::vector<StreamScript::Step>& steps, std::size_t at, StreamOp op, StreamFault fault) {
    const StreamScript::Step& step = steps.at(at);
    if (fault == StreamFault::Canceled)
        return {TestStream::CancelError().Message, util::ErrorKind::Canceled, std::nullopt, AfterCancel(steps, at, op)};
    const std::string text = TestStream::FailureText(op, fault);
    const util::ErrorKind kind = fault == StreamFault::TimedOut ? util::ErrorKind::Timeout : util::ErrorKind::Plain;
    const std::string invalid(connstr::kErrInvalidConnection);
    switch (op) {
        case StreamOp::Dial:
        case StreamOp::Tls: return {text, kind, std::nullopt};
        case StreamOp::Read:
            // Reading the greeting failing says nothing about the server's
            // will: another attempt may get through.
            if (step.Greeting) return {"bad connection: " + text, util::ErrorKind::BadConnection, text};
            return {invalid, util::ErrorKind::Plain, text};
        case StreamOp::Write:
            if (fault == StreamFault::Short) {
                return {invalid, util::ErrorKind::Plain, std::string(codec::kErrMalformedPacket)};
            }
            if (fault == StreamFault::PartWritten || !step.StartsCommand)
                return {invalid, util::ErrorKind::Plain, text};
            return {"bad connection: " + text, util::ErrorKind::BadConnection,
                    std::nullopt};  // nothing of the command left
    }
    return {};
}

// The length of these lists sets the number of runs. One dial, five reads and two writes in the
// clean run give 3 + 5 * 4 + 2 * 6 = 35 faulted runs.
std::vector<StreamFault> FaultsOf(StreamOp op) {
    switch (op) {
        case StreamOp::Dial:
        case StreamOp::Tls: return {StreamFault::Reset, StreamFault::TimedOut, StreamFault::Canceled};
        case StreamOp::Read:
            return {StreamFault::Reset, StreamFault::PeerClosed, StreamFault::TimedOut, StreamFault::Canceled};
        case StreamOp::Write:
            return {StreamFault::Reset,    StreamFault::PeerClosed,  StreamFault::TimedOut,
                    StreamFault::Canceled, StreamFault::PartWritten, StreamFault::Short};
    }
    return {};
}

// The name becomes part of a log key, so two faults of one operation must not share a name, and a
// name must hold no line feed, which would break the marker line.
std::string FaultName(StreamFault fault) {
    switch (fault) {
        case StreamFault::Reset: return "reset";
        case StreamFault::PeerClosed: return "closed by the server";
        case StreamFault::TimedOut: return "timed out";
        case StreamFault::Canceled: return "cancelled";
        case StreamFault::PartWritten: return "failed after part of the bytes";
        case StreamFault::Short: return "short write";
    }
    return "?";
}

// The size check must come first, because this form of std::equal reads as many elements of the
// second range as the first one has. An empty part is a prefix of anything.
bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// ---- the scenarios ----

util::Status PingOnce(connstr::Connection& conn, const connstr::Cancellation& cancel) { return conn.Ping(cancel); }

// A login with the greeting's method, up to the server's first answer.
StreamScript& Login(StreamScript& s, const testsupport::FakeGreeting& greeting = {}) {
    // The script is returned still open: the caller chains the server's answer to the handshake
    // response. With TLS, the client's request and the TLS handshake come between the greeting and
    // that response.
    s.Greeting(greeting);
    if (greeting.Tls) s.ExpectPacket("the TLS request").Tls();
    return s.ExpectPacket("the handshake response");
}

testsupport::FakeGreeting Greeting(std::string method, bool tls = false, std::uint32_t more = 0) {
    testsupport::FakeGreeting greeting;
    greeting.AuthMethod = std::move(method);
    greeting.Tls = tls;
    // Adds flags to the default greeting's; it cannot take one away.
    greeting.Capabilities |= more;
    return greeting;
}

std::string MoreData(std::string_view data) { return codec::EncodeAuthMoreData(data); }

// A statement, a refused statement, a ping, then a result set read to its end.
util::Status CommandsAndRows(connstr::Connection& conn, const connstr::Cancellation& cancel) {
    if (auto done = conn.Query("DO 1", cancel); !done) return done.takeError();
    // The refusal is part of the clean run: a Server error must leave the connection usable for
    // the ping that follows. An error of another kind is a stream fault and ends the work as its
    // first failure.
    auto refused = conn.Query("SELECT nope", cancel);
    // An unexpected success is turned into an error, so that the clean run stops the test.
    if (refused) return util::Error("the refused statement went through");
    if (refused.error().Kind != util::ErrorKind::Server) return refused.takeError();
    if (auto pinged = conn.Ping(cancel); !pinged) return pinged;
    auto columns = conn.Query("SELECT a, b", cancel);
    if (!columns) return columns.takeError();
    EXPECT_EQ(columns->size(), 2u);
    connstr::Row row;
    std::size_t rows = 0;
    for (;;) {
        // Three results: an error ends the work, false marks the end of the rows, and true means
        // that a row was read.
        auto more = conn.NextRow(row);
        if (!more) return more.takeError();
        if (!more.value()) break;
        ++rows;
    }
    // Without the count, a result set that ended early would pass as a success.
    if (rows != 2) return util::Error("read " + std::to_string(rows) + " rows, not 2");
    return {};
}

// The whole exchange happens inside Query: the server's file request, the content, the end packet
// and the final OK. A fault in any of them therefore comes out as this one error.
util::Status LoadLocalFile(connstr::Connection& conn, const connstr::Cancellation& cancel) {
    auto columns = conn.Query("LOAD DATA LOCAL INFILE 'f' INTO TABLE t", cancel);
    if (!columns) return columns.takeError();
    return {};
}

// The lambdas capture by value because the scenarios outlive this function's local strings;
// captured by reference, those would dangle when a run calls Server.
std::vector<Scenario> Scenarios(const std::string& localFile) {
    const std::string caching = "caching_sha2_password";
    const std::string sha256 = "sha256_password";
    const std::string pem = testsupport::TestRsaPublicPem();
    const std::string fastSuccess = MoreData("\x03");
    const std::string fullAuthentication = MoreData("\x04");
    return {
        {.Name = "a statement, a refused statement, a ping and a result set",
         // The client announces no DEPRECATE_EOF: EOF packets end the parts.
         .Server =
             [](StreamScript& s) {
                 // The server offers the flag although the client does not take it up, so the
                 // result set must be read by what both sides agreed and not by the greeting
                 // alone.
                 Login(s, Greeting("mysql_native_password", false, codec::CLIENT_DEPRECATE_EOF))
                     .SendOk()
                     .ExpectCommand("DO 1")
                     .SendOk()
                     .ExpectCommand("SELECT nope")
                     .SendErr(1054, "42S22", "Unknown column 'nope' in 'field list'")
                     .ExpectCommand("ping")
                     .SendOk()
                     .ExpectCommand("SELECT a, b")
                     .SendResultSet({"a", "b"}, {{"1", std::nullopt}, {"x", "yz"}});
             },
         .Work = CommandsAndRows},
        {.Name = "caching_sha2_password, fast path",
         .Server =
             [=](StreamScript& s) {
                 // Fast success does not end the login: the OK after it has to be read too, or the
                 // ping would take that OK for its own answer.
                 Login(s, Greeting(caching)).Send(fastSuccess, "fast success").SendOk().ExpectCommand("ping").SendOk();
             },
         .Work = PingOnce},
        {.Name = "caching_sha2_password, full authentication over TLS",
         .Params = "tls=skip-verify",
         .Server =
             [=](StreamScript& s) {
                 Login(s, Greeting(caching, true))
                     .Send(fullAuthentication, "perform full authentication")
                     .ExpectPacket("the password")
                     .SendOk()
                     .ExpectCommand("ping")
                     .SendOk();
             },
         .Work = PingOnce},
        {.Name = "caching_sha2_password, full authentication over a local socket",
         .Local = true,
         .Server =
             [=](StreamScript& s) {
                 // No TLS and yet no key request: on a local socket the password follows the
                 // server's demand directly, as it does inside TLS.
                 Login(s, Greeting(caching))
                     .Send(fullAuthentication, "perform full authentication")
                     .ExpectPacket("the password")
                     .SendOk();
             }},
        {.Name = "caching_sha2_password, full authentication under the server's key",
         .Server =
             [=](StreamScript& s) {
                 // Neither TLS nor a local socket here, so the key exchange adds two steps before
                 // the password can go out encrypted.
                 Login(s, Greeting(caching))
                     .Send(fullAuthentication, "perform full authentication")
                     .ExpectPacket("the key request")
                     .Send(MoreData(pem), "the public key")
                     .ExpectPacket("the encrypted password")
                     .SendOk();
             }},
        {.Name = "sha256_password over TLS",
         .Params = "tls=skip-verify",
         .Server = [=](StreamScript& s) { Login(s, Greeting(sha256, true)).SendOk(); }},
        {.Name = "sha256_password under the server's key",
         .Server =
             [=](StreamScript& s) {
                 // Unlike the caching method above, the key comes straight after the handshake
                 // response, with no packet of its own to request it.
                 Login(s, Greeting(sha256))
                     .Send(MoreData(pem), "the public key")
                     .ExpectPacket("the encrypted password")
                     .SendOk();
             }},
        {.Name = "old password after the old-style switch",
         .Params = "allowOldPasswords=1",
         .Server =
             [](StreamScript& s) {
                 Login(s)
                     .Send(codec::EncodeOldAuthSwitch(), "the old-style switch")
                     .ExpectPacket("the old scramble")
                     .SendOk();
             }},
        {.Name = "clear password",
         .Params = "allowCleartextPasswords=1",
         .Server = [](StreamScript& s) { Login(s, Greeting("mysql_clear_password")).SendOk(); }},
        {.Name = "method switch to caching_sha2_password",
         .Server =
             [=](StreamScript& s) {
                 // The data is 20 scramble bytes and a NUL, 21 in all. The NUL is appended as a
                 // std::string of length 1, since a "\0" in a literal would be taken as the end of
                 // the text and lost.
                 Login(s)
                     .Send(codec::EncodeAuthSwitch({caching, "ABCDEFGHIJKLMNOPQRST" + std::string(1, '\0')}),
                           "the switch request")
                     .ExpectPacket("the switched answer")
                     .Send(fastSuccess, "fast success")
                     .SendOk();
             }},
        {.Name = "unknown method in the greeting, native answer",
         .Server = [](StreamScript& s) { Login(s, Greeting("client_ed25519")).SendOk(); },
         .Log = {"unknown auth plugin:client_ed25519",
                 "could not use requested auth plugin 'client_ed25519': this authentication plugin is not supported"}},
        {.Name = "packet limit and session statements",
         .Params = "maxAllowedPacket=0&charset=nonesuch,utf8mb4&x=1",
         .Server =
             [](StreamScript& s) {
                 // A limit of 0 makes the client ask the server for its own. The character sets
                 // are then tried in the order listed: the refusal of the first is neither an
                 // error nor logged, because the second is accepted. The remaining parameter
                 // becomes a SET statement, after them.
                 Login(s)
                     .SendOk()
                     .ExpectCommand("SELECT @@max_allowed_packet")
                     .SendResultSet({"@@max_allowed_packet"}, {{"4194304"}})
                     .ExpectCommand("SET NAMES nonesuch")
                     .SendErr(1115, "42000", "Unknown character set: 'nonesuch'")
                     .ExpectCommand("SET NAMES utf8mb4")
                     .SendOk()
                     .ExpectCommand("SET x=1")
                     .SendOk();
             }},
        {.Name = "local file served",
         .Params = "allowAllFiles=true",
         .Server =
             [localFile](StreamScript& s) {
                 // The path in the server's request, not the 'f' of the statement, names the file
                 // that is sent. Its 8 bytes fit in one packet, and a further packet marks the
                 // end.
                 Login(s)
                     .SendOk()
                     .ExpectCommand("LOAD DATA")
                     .Send(codec::EncodeLocalInfileRequest(localFile), "the file request")
                     .ExpectPacket("the file's content")
                     .ExpectPacket("the end of the file")
                     .SendOk();
             },
         .Work = LoadLocalFile},
    };
}

TEST(FaultAtEveryStep, OpeningCommandsAndRows) {
    testsupport::TempWorkDir dir;
    const std::string localFile = (dir.Path() / "data.csv").string();
    std::ofstream(localFile, std::ios::binary) << "1,2\n3,4\n";

    std::size_t runs = 0;
    for (const Scenario& scenario : Scenarios(localFile)) {
        SCOPED_TRACE(scenario.Name);
        StreamScript script;
        scenario.Server(script);
        const std::vector<StreamScript::Step>& steps = script.Steps();
        testsupport::CaptureOutput capture;

        // The clean run: every step met, the bytes one at a time.
        const Outcome clean = RunScenario(scenario, std::nullopt, "clean");
        ASSERT_TRUE(clean.Status) << clean.Status.error().Message << ::testing::PrintToString(clean.Problems);
        EXPECT_TRUE(clean.AtEnd);
        EXPECT_TRUE(clean.Valid);
        EXPECT_EQ(clean.Problems, std::vector<std::string>{});

        struct Faulted {
            std::string Name;
            std::size_t At = 0;
            Expected Want;
            Outcome Got;
        };
        std::vector<Faulted> faulted;
        for (std::size_t at = 0; at < clean.Operations.size(); ++at) {
            const testsupport::StreamOperation& operation = clean.Operations[at];
            const std::size_t stepAt = operation.Op == StreamOp::Dial ? 0 : operation.Step;
            const StreamScript::Step& step = steps.at(stepAt);
            for (const StreamFault fault : FaultsOf(operation.Op)) {
                const std::string name =
                    "operation " + std::to_string(at) + " (" + step.Label + "): " + FaultName(fault);
                faulted.push_back({name, at, ExpectedFor(steps, stepAt, operation.Op, fault),
                                   RunScenario(scenario, StreamFaultAt{at, fault}, name)});
            }
        }
        auto logs = SplitLogs(capture.Stop());
        EXPECT_EQ(logs["clean"], scenario.Log);

        for (const Faulted& f : faulted) {
            SCOPED_TRACE(f.Name);
            ++runs;
            const Outcome& run = f.Got;
            ASSERT_TRUE(run.FaultFired);
            ASSERT_FALSE(run.Status);
            EXPECT_EQ(run.Status.error().Message, f.Want.Message);
            EXPECT_EQ(run.Status.error().Kind, f.Want.Kind);
            // The log lines before the fault are the clean run's; the fault
            // adds its own line, or none.
            const std::vector<std::string>& log = logs[f.Name];
            std::vector<std::string> before = log;
            if (f.Want.Logged) {
                ASSERT_FALSE(before.empty());
                EXPECT_EQ(before.back(), *f.Want.Logged);
                before.pop_back();
            }
            EXPECT_TRUE(IsPrefix(before, logs["clean"])) << ::testing::PrintToString(log);
            // After the fault, nothing; or after a cancellation, reads of the
            // reply's rest (the stream, which has no problem with them, says
            // that they stopped where the reply does) and the quit.
            EXPECT_EQ(run.QuitSent, f.Want.After == AfterFault::ReadsThenQuit);
            const std::size_t reads = run.Operations.size() - (f.At + 1) - (run.QuitSent ? 1 : 0);
            if (f.Want.After == AfterFault::Nothing) {
                EXPECT_EQ(run.Operations.size(), f.At + 1);
            }
            for (std::size_t i = f.At + 1; i < f.At + 1 + reads && i < run.Operations.size(); ++i) {
                EXPECT_EQ(run.Operations[i].Op, StreamOp::Read) << "operation " << i;
            }
            if (run.QuitSent) {
                EXPECT_EQ(run.Operations.back().Op, StreamOp::Write);
            }
            EXPECT_EQ(run.Problems, std::vector<std::string>{});
            // The connection is done with.
            EXPECT_FALSE(run.Valid);
            EXPECT_FALSE(run.StreamOpen);
            ASSERT_FALSE(run.Again);
            EXPECT_EQ(run.Again.error().Kind, util::ErrorKind::BadConnection);
            EXPECT_EQ(logs[f.Name + " again"], std::vector<std::string>{std::string(connstr::kErrInvalidConnection)});
        }
    }
    EXPECT_GT(runs, 1000u);
}

}  // namespace
