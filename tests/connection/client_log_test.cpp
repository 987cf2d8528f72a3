// The form of ClientLog lines, and where the client's own lines say they
// come from.
#include <chrono>
#include <source_location>

#include "connection/connection_test_util.h"
#include "util/connstr/connection/client_log.h"
#include "util/log.h"

namespace {

// The expected text takes its line number from where.line() and its time from FormatLocalDateTime,
// so the test holds in any time zone and when lines move. The path is fixed: relative to the
// source root, never absolute.
TEST(ClientLog, LineForm) {
    const auto when = std::chrono::system_clock::from_time_t(1700000000);
    const auto where = std::source_location::current();
    const std::string line = connstr::FormatClientLogLine(when, where, "busy buffer");
    EXPECT_EQ(line, "[mysql] " + util::FormatLocalDateTime(when) +
                        " tests/connection/client_log_test.cpp:" + std::to_string(where.line()) + ": busy buffer\n");
}

TEST(ClientLog, OneWholeLineOnStandardError) {
    // Both captures must be running before the first log call, so that text on the wrong stream
    // shows up in out.
    testsupport::CaptureOutput err;
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    connstr::ClientLog("first");
    connstr::ClientLog("second");
    EXPECT_TRUE(out.Stop().empty());
    const std::string text = err.Stop();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(text.starts_with("[mysql] ")) << text;
    EXPECT_NE(text.find(" tests/connection/client_log_test.cpp:"), std::string::npos) << text;
}

TEST(ClientLog, LinesOfTheClientNameItsSources) {
    testsupport::FakeServer server;
    testsupport::FakeGreeting greeting;
    // The greeting names a method that makes the authentication engine log, yet the login still
    // succeeds.
    greeting.AuthMethod = "auth_fake_method";
    server.Script().Login(greeting).ExpectQuit();
    testsupport::CaptureOutput capture;
    auto conn = connstr::OpenConnection(conntest::Settings(server.Dsn()));
    ASSERT_TRUE(conn) << conn.error().Message;
    // The ping after the close is refused and logs the connection's line; its result is dropped
    // because just the log matters here.
    conn.value()->Close();
    (void)conn.value()->Ping();
    const std::string text = capture.Stop();
    // The authentication engine decides two lines, the connection one.
    EXPECT_EQ(conntest::LogMessages(text).size(), 3u);
    EXPECT_NE(text.find(" src/util/connstr/codec/auth_engine.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(" src/util/connstr/connection/mysql_connection.cpp:"), std::string::npos) << text;
    conntest::ExpectScriptsRan(server);
}

}  // namespace
