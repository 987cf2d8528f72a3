// The form of ClientLog lines, and where the client's own lines say they
// come from.
#include <chrono>
#include <ctime>
#include <regex>
#include <source_location>

#include "connection/connection_test_util.h"
#include "support/files_and_times.h"
#include "support/pseudo_terminal.h"
#include "util/connstr/connection/client_log.h"

namespace {

// The date and time are the machine's local time of the moment: the
// moments here are made from local dates by the C library (mktime), apart
// from the code's formatter.
TEST(ClientLog, LineForm) {
    struct Case {
        const char* Name;
        int Date[6];
        const char* Shown;
    };
    const Case cases[] = {
        {"single digits padded", {2023, 3, 5, 9, 7, 2}, "2023/03/05 09:07:02"},
        {"last second of a year", {1999, 12, 31, 23, 59, 59}, "1999/12/31 23:59:59"},
        {"first second of a year", {2024, 1, 1, 0, 0, 0}, "2024/01/01 00:00:00"},
        {"leap day", {2024, 2, 29, 12, 30, 45}, "2024/02/29 12:30:45"},
    };
    const auto where = std::source_location::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto& d = c.Date;
        const auto when =
            std::chrono::system_clock::from_time_t(testsupport::LocalTimeT(d[0], d[1], d[2], d[3], d[4], d[5]));
        EXPECT_EQ(connstr::FormatClientLogLine(when, where, "busy buffer"),
                  std::string("[mysql] ") + c.Shown +
                      " tests/connection/client_log_test.cpp:" + std::to_string(where.line()) + ": busy buffer\n");
    }
}

// The moment that a line's "YYYY/MM/DD hh:mm:ss" reads as in local time.
std::time_t ReadLocal(const std::string& year, const std::string& month, const std::string& day,
                      const std::string& hour, const std::string& minute, const std::string& second) {
    return testsupport::LocalTimeT(std::stoi(year), std::stoi(month), std::stoi(day), std::stoi(hour),
                                   std::stoi(minute), std::stoi(second));
}

TEST(ClientLog, OneWholeLineOnStandardError) {
    testsupport::CaptureOutput err;
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    const std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    connstr::ClientLog("first");
    connstr::ClientLog("second");
    const std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_TRUE(out.Stop().empty());
    const std::string text = err.Stop();
    static const std::regex kLines(
        R"(\[mysql\] (\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) tests/connection/client_log_test\.cpp:\d+: first\n)"
        R"(\[mysql\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d tests/connection/client_log_test\.cpp:\d+: second\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, kLines)) << text;
    // The time shown is the time of the call, to the second.
    const std::time_t shown = ReadLocal(m[1], m[2], m[3], m[4], m[5], m[6]);
    EXPECT_LE(before, shown) << text;
    EXPECT_LE(shown, after) << text;
}

TEST(ClientLog, LinesOfTheClientNameItsSources) {
    testsupport::FakeServer server;
    testsupport::FakeGreeting greeting;
    greeting.AuthMethod = "auth_fake_method";
    server.Script().Login(greeting).ExpectQuit();
    testsupport::CaptureOutput capture;
    auto conn = connstr::OpenConnection(testsupport::Settings(server.Dsn()));
    ASSERT_TRUE(conn) << conn.error().Message;
    conn.value()->Close();
    (void)conn.value()->Ping();
    const std::string text = capture.Stop();
    // The authentication engine decides two lines, the connection one.
    EXPECT_EQ(testsupport::LogMessages(text).size(), 3u);
    EXPECT_NE(text.find(" src/util/connstr/codec/auth_engine.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(" src/util/connstr/connection/mysql_connection.cpp:"), std::string::npos) << text;
    testsupport::ExpectScriptsRan(server);
}

#ifdef __linux__

// On a terminal the message (which may quote the server) is shown in its
// console form, its line feeds kept; the frame stays. A file gets it unchanged.
TEST(ClientLog, MessageOnATerminalInConsoleForm) {
    const std::string message = "unknown auth plugin:x\x1b]0;t\x07\r\n\xc2\x9b";
    testsupport::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    {
        testsupport::DescriptorSwap swap(2, terminal.Terminal());
        connstr::ClientLog(message);
    }
    const std::string text = terminal.Take();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[mysql\] [0-9/]{10} [0-9:]{8} tests/connection/)"
                                                  R"(client_log_test\.cpp:[0-9]+: )"
                                                  R"(unknown auth plugin:x\\x1b\]0;t\\x07\\x0d\n\\xc2\\x9b\n)")))
        << text;

    testsupport::CaptureOutput file;
    connstr::ClientLog(message);
    const std::string written = file.Stop();
    EXPECT_EQ(written.substr(written.size() - message.size() - 1), message + "\n");
}

#endif  // __linux__

}  // namespace
