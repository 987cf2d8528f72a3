/*
 * Checks the statement log byte by byte, colour escapes included, on two levels. The format
 * functions are called directly with fixed values; a StatementLogger then writes to standard
 * output, which is captured or swapped for a pseudo-terminal before the first Trace call. Elapsed
 * times are passed in as arguments, so no result depends on how fast the test runs. The terminal
 * test is built on Linux only.
 */
#include "util/db/statement_log.h"

#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "support/pseudo_terminal.h"
#include "util/source_location.h"

namespace {

using namespace std::chrono_literals;

TEST(StatementLogFormat, EntriesByteForByte) {
    struct Case {
        const char* Name;
        std::string Got;
        std::string Want;
    };
    // Durations print as milliseconds with three decimals whatever unit they come in: 12345
    // microseconds give 12.345ms, and 250000400 nanoseconds give 250.000ms, the last 400 being too
    // small to show. Line feeds and tabs inside the statement pass through unchanged.
    const Case cases[] = {
        {"opening failure", db::FormatOpeningFailure("src/util/db/database.cpp:99", "boom"),
         "\x1b[35msrc/util/db/database.cpp:99\n\x1b[0m\x1b[31m[error] \x1b[0m"
         "failed to initialize database, got error boom"},
        {"error trace",
         db::FormatErrorTrace("src/index/query_indexes.cpp:30", "Error 1146 (42S02): no table",
                              std::chrono::microseconds(12345), "-", "SELECT 1"),
         "\x1b[31;1msrc/index/query_indexes.cpp:30 \x1b[35;1mError 1146 (42S02): no table\n\x1b[0m"
         "\x1b[33m[12.345ms] \x1b[34;1m[rows:-]\x1b[0m SELECT 1"},
        {"slow trace",
         db::FormatSlowTrace("a.cpp:1", 200ms, std::chrono::nanoseconds(250000400), "-", "\n\tSELECT 1;\n\t"),
         "\x1b[32ma.cpp:1 \x1b[33mSLOW SQL >= 200ms\n\x1b[0m\x1b[31;1m[250.000ms] "
         "\x1b[33m[rows:-]\x1b[35m \n\tSELECT 1;\n\t\x1b[0m"},
        {"info trace", db::FormatInfoTrace("a.cpp:1", 1500us, "3", "SELECT 1"),
         "\x1b[32ma.cpp:1\n\x1b[0m\x1b[33m[1.500ms] \x1b[34;1m[rows:3]\x1b[0m SELECT 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Got, c.Want);
    }
}

TEST(StatementLogFormat, FrameAddsPrefixHeaderAndLineEnd) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // mktime reads the fields as local time, and -1 lets it work out daylight saving itself; a
    // fixed 0 or 1 could shift the hour in some zones and miss the expected 03:04:05.
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(db::FrameEntry(when, "msg"), "\r\n2024/01/02 03:04:05 msg\n");
    // A message that already ends in a line feed gets no second one.
    EXPECT_EQ(db::FrameEntry(when, "msg\n"), "\r\n2024/01/02 03:04:05 msg\n");
}

TEST(StatementLogFormat, LocationUsesForwardSlashes) {
    const auto here = std::source_location::current();
    const std::string loc = util::FormatSourceLocation(here);
    // The line number comes from the captured location, so edits above it do no harm; the path is
    // spelled out and must change if the file moves.
    EXPECT_EQ(loc, "tests/db/statement_log_test.cpp:" + std::to_string(here.line()));
}

TEST(StatementLogger, LevelWarnPrintsErrorsAndSlowOnly) {
    const db::StatementLogger log;
    const util::Error err("Error 1064 (42000): syntax");
    const auto where = std::source_location::current();
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    log.Trace(where, 5ms, "SELECT fast", "-", nullptr);
    // The threshold itself is not slow: 200ms leaves no entry, 201ms does.
    log.Trace(where, 200ms, "SELECT at threshold", "-", nullptr);
    log.Trace(where, 201ms, "SELECT slow", "-", nullptr);
    log.Trace(where, 900ms, "SELECT failed and slow", "-", &err);
    const std::string text = out.Stop();
    EXPECT_EQ(text.find("fast"), std::string::npos);
    EXPECT_EQ(text.find("threshold"), std::string::npos);
    EXPECT_NE(text.find("SLOW SQL >= 200ms\n\x1b[0m\x1b[31;1m[201.000ms] \x1b[33m[rows:-]\x1b[35m SELECT slow"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\x1b[35;1mError 1064 (42000): syntax\n\x1b[0m\x1b[33m[900.000ms]"), std::string::npos) << text;
    // A statement that both failed and ran 900ms is logged once, as an error, without a slow entry
    // beside it.
    EXPECT_EQ(text.find("SLOW SQL >= 200ms\n\x1b[0m\x1b[31;1m[900"), std::string::npos) << text;
    // Two entries, each after "\r\n".
    EXPECT_EQ(text.rfind("\r\n", 0), 0u);
    std::size_t entries = 0;
    // Stepping by 2 moves past the pair just found. The count equals the entries because no
    // message here contains "\r\n" itself.
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++entries;
    EXPECT_EQ(entries, 2u);
}

#ifdef __linux__

// On a terminal the error's text (a server's, already in its peer form, or
// any other) is shown in its console form with its line feeds kept; the
// colours, the prefix and the statement are the log's own and stay. A file
// gets the text unchanged.
TEST(StatementLogger, ErrorTextOnATerminalInConsoleForm) {
    const db::StatementLogger log;
    const util::Error err("Error 1064 (42000): a\x1b[2J\r\nnear \xff");
    // The escape byte, the carriage return and the byte 0xff each become four visible characters,
    // while the line feed stays a real one.
    const std::string shown = "Error 1064 (42000): a\\x1b[2J\\x0d\nnear \\xff";
    const auto where = std::source_location::current();
    testsupport::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    {
        // Descriptor 1 is standard output. The inner block ends the swap before the terminal's
        // text is read and checked.
        testsupport::DescriptorSwap swap(1, terminal.Terminal());
        log.Trace(where, 5ms, "SELECT\n\t1", "-", &err);
        log.OpeningFailure(where, err);
    }
    const std::string text = terminal.Take();
    EXPECT_NE(text.find("\x1b[35;1m" + shown + "\n\x1b[0m\x1b[33m[5.000ms] \x1b[34;1m[rows:-]\x1b[0m SELECT\n\t1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\x1b[0mfailed to initialize database, got error " + shown + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("\r\n", 0), 0u);

    testsupport::CaptureOutput file(testsupport::CaptureOutput::kStdout);
    log.Trace(where, 5ms, "SELECT 1", "-", &err);
    EXPECT_NE(file.Stop().find("\x1b[35;1m" + err.Message + "\n\x1b[0m"), std::string::npos);
}

#endif  // __linux__

}  // namespace
