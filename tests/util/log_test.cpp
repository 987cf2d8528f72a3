/*
 * Pins the exact bytes of log and report lines, first as strings from the formatters, then as
 * output written to a real descriptor. The Linux cases point a descriptor at a pseudo terminal,
 * write, and take back what arrived; they then write the same text into a capture. The same input
 * must come out escaped in the first and unchanged in the second.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/pseudo_terminal.h"
#include "util/platform/platform.h"

namespace {

using std::chrono::system_clock;

// Works in whole seconds of local time. The expected lines repeat the same fields, so they hold in
// whatever time zone the tests run.
system_clock::time_point LocalPoint(int y, int mo, int d, int h, int mi, int s) {
    return system_clock::from_time_t(testsupport::LocalTimeT(y, mo, d, h, mi, s));
}

TEST(LogLine, FrameIsDateTimeBlankMessageLineFeed) {
    // The fraction is dropped, not rounded: 09:07:02.999 still prints as 09:07:02. One-digit
    // fields are padded to two.
    const auto when = LocalPoint(2023, 3, 5, 9, 7, 2) + std::chrono::milliseconds(999);
    EXPECT_EQ(util::FormatLogLine(when, "错误读取文件: boom"), "2023/03/05 09:07:02 错误读取文件: boom\n");
}

TEST(LogLine, MultiLineMessageHasOneHeader) {
    // The line feed inside the message gets no date after it, and just one more is added at the
    // end.
    const auto when = LocalPoint(2024, 12, 31, 23, 59, 58);
    EXPECT_EQ(util::FormatLogLine(when, "无法解析YAML: yaml: unmarshal errors:\n  line 1: x"),
              "2024/12/31 23:59:58 无法解析YAML: yaml: unmarshal errors:\n  line 1: x\n");
}

TEST(ReportLine, OperandsJoinedByOneBlank) {
    struct Case {
        const char* Name;
        std::initializer_list<std::string_view> Operands;
        const char* Want;
    };
    // The joining blank is added whatever the operands hold. An operand that ends in a blank
    // therefore gives two in a row, and an empty last one leaves a blank before the line feed.
    const Case cases[] = {
        {"missing", {"[", "orders", "] 索引不存在：", "idx_user"}, "[ orders ] 索引不存在： idx_user\n"},
        {"differs",
         {"[", "orders", "] 索引不相同: ", "created_at,id", "=>", "created_at"},
         "[ orders ] 索引不相同:  created_at,id => created_at\n"},
        {"empty last operand", {"a", "=>", ""}, "a => \n"},
        {"nothing", {}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::FormatReportLine(c.Operands), c.Want);
    }
}

// On a console each operand is shown in its one-line console form; the
// frame (brackets, the Chinese texts and their blanks, the joining blanks,
// the final line feed) stays as it is.
TEST(ReportLine, ConsoleFormEscapesTheOperandsNotTheFrame) {
    struct Case {
        const char* Name;
        std::initializer_list<std::string_view> Operands;
        const char* Want;
    };
    // The line feed inside a name becomes \x0a, so a name cannot forge a second report line; the
    // one real line feed is the final one.
    const Case cases[] = {
        {"plain names as in a file",
         {"[", "orders", "] 索引不存在：", "idx_user"},
         "[ orders ] 索引不存在： idx_user\n"},
        {"escape sequences and CR, LF in names",
         {"[", "t\x1b[2J\r", "] 索引不相同: ", "a\n[ x ] 索引不存在： y", "=>", "a\x1b]0;t\x07"},
         "[ t\\x1b[2J\\x0d ] 索引不相同:  a\\x0a[ x ] 索引不存在： y => a\\x1b]0;t\\x07\n"},
        {"stray bytes, C1, tab", {"[", "\x9b\xff", "]", "\xc2\x9b\t"}, "[ \\x9b\\xff ] \\xc2\\x9b\t\n"},
        {"UTF-8 names kept",
         {"[", "Bestellungen_ä", "] 索引不存在：", "索引_€"},
         "[ Bestellungen_ä ] 索引不存在： 索引_€\n"},
        {"empty operands", {"", ""}, " \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::FormatConsoleReportLine(c.Operands), c.Want);
    }
}

#ifdef __linux__

// The writers ask the stream itself: a terminal gets the console form, a
// file the bytes unchanged; standard output and standard error each on its
// own.
TEST(ReportLine, TerminalGetsTheConsoleFormAFileTheBytes) {
    using util::platform::Stream;
    const std::string name = "t\x1b[2J\r\n\xff";
    const std::string raw = "[ " + name + " ] 索引不存在： i\n";
    const std::string shown = "[ t\\x1b[2J\\x0d\\x0a\\xff ] 索引不存在： i\n";
    for (Stream stream : {Stream::Out, Stream::Err}) {
        SCOPED_TRACE(stream == Stream::Out ? "standard output" : "standard error");
        const int fd = stream == Stream::Out ? 1 : 2;
        testsupport::PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ok());
        {
            // The inner block ends the swap before the terminal's output is taken and before the
            // capture below uses the same descriptor.
            testsupport::DescriptorSwap swap(fd, terminal.Terminal());
            EXPECT_TRUE(util::platform::IsInteractiveConsole(stream));
            EXPECT_FALSE(util::platform::IsInteractiveConsole(stream == Stream::Out ? Stream::Err : Stream::Out));
            util::ReportLine(stream, {"[", name, "] 索引不存在：", "i"});
            // Without a third argument the line feed is escaped too; Keep spares the line feed but
            // still escapes the carriage return.
            EXPECT_EQ(util::ConsoleSafe(stream, name), "t\\x1b[2J\\x0d\\x0a\\xff");
            EXPECT_EQ(util::ConsoleSafe(stream, "a\r\nb", util::ConsoleLines::Keep), "a\\x0d\nb");
        }
        EXPECT_EQ(terminal.Take(), shown);

        testsupport::CaptureOutput file(fd);
        EXPECT_FALSE(util::platform::IsInteractiveConsole(stream));
        util::ReportLine(stream, {"[", name, "] 索引不存在：", "i"});
        EXPECT_EQ(util::ConsoleSafe(stream, name), name);
        EXPECT_EQ(file.Stop(), raw);
    }
}

// A log line on a terminal: the message in its console form with its line
// feeds kept (a message may span lines), the date as it is.
TEST(LogLine, TerminalGetsTheMessageInConsoleForm) {
    const std::string message = "查询索引信息失败:Error 1064 (42000): a\x1b[2J\r\nnear\t'x' \xc2\x9b\xfe";
    testsupport::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    {
        // LogLine writes to standard error, hence descriptor 2.
        testsupport::DescriptorSwap swap(2, terminal.Terminal());
        util::LogLine(message);
    }
    // The date varies with the clock, so it is removed before comparing.
    EXPECT_EQ(testsupport::WithoutLogTimes(terminal.Take()),
              "查询索引信息失败:Error 1064 (42000): a\\x1b[2J\\x0d\nnear\t'x' \\xc2\\x9b\\xfe\n");

    testsupport::CaptureOutput file;
    util::LogLine(message);
    EXPECT_EQ(testsupport::WithoutLogTimes(file.Stop()), message + "\n");
}

#endif  // __linux__

}  // namespace
