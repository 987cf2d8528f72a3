// Names that the servers accept in quoted identifiers (every character but
// U+0000): an escape sequence, a carriage return, a line feed, a C1 control.
// On a terminal idxcheck's report lines show them as \xNN, one finding a
// line; through a pipe they go out byte for byte, and the export writes them
// so that they read back as themselves. The gate's verdict and evidence
// likewise.
#include <gtest/gtest.h>

#include <string>

#include "support/program_work_dir.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/test_server.h"

namespace {

#ifdef __linux__

using testsupport::StreamTo;

// The identifiers built on the server (CHAR and a hex literal), so that no
// control byte travels through the stock client's command line or input.
constexpr const char* kMakeLayout =
    "CREATE TABLE t_ctl (id INT PRIMARY KEY, a INT);\n"
    "SET @c = CONCAT('ALTER TABLE t_ctl ADD COLUMN `c', CHAR(27 USING utf8mb4), '[2J', CHAR(13 USING utf8mb4),\n"
    "                'x` INT, ADD COLUMN `n', CHAR(10 USING utf8mb4), 'l', _utf8mb4 X'C29B', '` INT');\n"
    "PREPARE s FROM @c; EXECUTE s;\n"
    "SET @c = CONCAT('CREATE INDEX `i', CHAR(27 USING utf8mb4), ']0;title', CHAR(7 USING utf8mb4),\n"
    "                '` ON t_ctl (`c', CHAR(27 USING utf8mb4), '[2J', CHAR(13 USING utf8mb4), 'x`)');\n"
    "PREPARE s FROM @c; EXECUTE s;\n"
    "SET @c = CONCAT('CREATE INDEX j ON t_ctl (`n', CHAR(10 USING utf8mb4), 'l', _utf8mb4 X'C29B', '`)');\n"
    "PREPARE s FROM @c; EXECUTE s;\n";

// After the export: index i gone, index j on another column.
constexpr const char* kChangeLayout =
    "SET @c = CONCAT('DROP INDEX `i', CHAR(27 USING utf8mb4), ']0;title', CHAR(7 USING utf8mb4), '` ON t_ctl');\n"
    "PREPARE s FROM @c; EXECUTE s;\n"
    "DROP INDEX j ON t_ctl; CREATE INDEX j ON t_ctl (a);\n";

TEST(TerminalOutput, ControlCharactersInNamesAreEscapedOnATerminalOnly) {
    IDX_REQUIRE_TEST_SERVER();
    const auto made = testsupport::RecreateSchema("qan_fat");
    ASSERT_TRUE(made.Ok()) << made.Output;
    testsupport::ProgramWorkDir dir;
    dir.UseTestServer();
    dir.Sql(kMakeLayout);
    const testsupport::ProgramRun exported = dir.Run({"export"});
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(testsupport::ReadFileBytes(dir.Path("index.yml")),
              "TABLE_INDEX:\n  t_ctl:\n    \"i\\x1B]0;title\\x07\": \"c\\x1B[2J\\rx\"\n    j: \"n\\nl\\x9B\"\n");
    dir.Sql(kChangeLayout);

    const std::string raw = "[ t_ctl ] 索引不存在： i\x1b]0;title\x07\n[ t_ctl ] 索引不相同:  a => n\nl\xc2\x9b\n";
    const std::string shown =
        "[ t_ctl ] 索引不存在： i\\x1b]0;title\\x07\n[ t_ctl ] 索引不相同:  a => n\\x0al\\xc2\\x9b\n";
    struct Case {
        const char* Name;
        StreamTo Out;
        const std::string& Want;
    };
    for (const Case& c : {Case{"terminal", StreamTo::Terminal, shown}, Case{"pipe", StreamTo::Pipe, raw}}) {
        SCOPED_TRACE(c.Name);
        const testsupport::TerminalRun run =
            testsupport::RunOnTerminals(IDX_BINARY_PATH, {}, dir.Dir(), c.Out, StreamTo::Terminal);
        ASSERT_TRUE(run.Ok);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, c.Want);
        EXPECT_EQ(run.Err, "");
    }

    // The gate: its verdict and its evidence (the same report lines, on
    // standard error) as safe on a terminal, as exact in a pipe.
    const std::string verdict = "idxcheck-gate: drift: check gate: 2 report lines, the first: [ t_ctl ] 索引不存在： ";
    const std::string rawVerdict = verdict + "i\x1b]0;title\x07\n";
    const std::string shownVerdict = verdict + "i\\x1b]0;title\\x07\n";
    for (const Case& c :
         {Case{"gate on a terminal", StreamTo::Terminal, shown}, Case{"gate in a pipe", StreamTo::Pipe, raw}}) {
        SCOPED_TRACE(c.Name);
        const testsupport::TerminalRun run =
            testsupport::RunOnTerminals(IDX_GATE_PATH, {"--check-only"}, dir.Dir(), c.Out, c.Out);
        ASSERT_TRUE(run.Ok);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, c.Out == StreamTo::Terminal ? shownVerdict : rawVerdict);
        EXPECT_EQ(run.Err, c.Want);
    }
}

#endif  // __linux__

}  // namespace
