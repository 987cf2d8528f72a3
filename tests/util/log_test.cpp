/*
 * Fixed inputs pin the exact bytes of the two line formats: log lines, which carry a local date
 * and time, and report lines, which are bare operands joined by blanks. Both end in a line feed
 * added by the formatter.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/files_and_times.h"

namespace {

using std::chrono::system_clock;

// Builds the instant from local clock fields, so the expected text holds in whatever zone the
// tests run.
system_clock::time_point LocalPoint(int y, int mo, int d, int h, int mi, int s) {
    return system_clock::from_time_t(testsupport::LocalTimeT(y, mo, d, h, mi, s));
}

TEST(LogLine, FrameIsDateTimeBlankMessageLineFeed) {
    // The 999 milliseconds must be dropped, not rounded: the line shows second 02, not 03.
    const auto when = LocalPoint(2023, 3, 5, 9, 7, 2) + std::chrono::milliseconds(999);
    EXPECT_EQ(util::FormatLogLine(when, "错误读取文件: boom"), "2023/03/05 09:07:02 错误读取文件: boom\n");
}

TEST(LogLine, MultiLineMessageHasOneHeader) {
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
    // The joining blank is added whatever an operand holds. "] 索引不相同: " already ends in one, so
    // two blanks follow the colon, and an empty last operand leaves "a => " with its trailing
    // blank.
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

}  // namespace
