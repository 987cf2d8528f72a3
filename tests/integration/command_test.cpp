// The idxcheck program end to end against the throwaway server of each
// flavour: both commands, their files, their output streams and exit
// statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/program_work_dir.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

// Runs the built program as a separate process in a temporary directory and compares its exit
// status, both output streams and the files it leaves with expected text. SetUp loads the sample
// schema and writes app.yml, so a test body begins with a reachable database and no index.yml.
// Tests then change the files, the connection string or the tables before they call Run, because
// the program sees nothing of a test but that directory and the server. kExported is the layout of
// the unaltered schema, and its column lists stand in name order, not in key order.
const char* const kExported =
    "TABLE_INDEX:\n"
    "  \"null\":\n"
    "    idx_code: code\n"
    "  t_log:\n"
    "    idx_created: created_at\n"
    "  t_odd_names:\n"
    "    \"a: b\": a,b\n"
    "    idx_b_a: a,b\n"
    "  t_order:\n"
    "    idx_same_as_pk: id\n"
    "    idx_status: status\n"
    "    idx_time_status_amount: amount,created_at,status\n"
    "    idx_user: user_id\n"
    "    idx_user_time: created_at,user_id\n"
    "    uk_order_no: order_no\n"
    "  t_user:\n"
    "    idx_region_created: created_at,region_id\n"
    "    uk_email: email\n"
    "  订单明细:\n"
    "    idx_größe: größe\n"
    "    索引_商品_数量: 商品名称,数量\n"
    "    索引_订单号: 订单号\n";

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

// The sample schema loaded, and app.yml naming it.
class Command : public ::testing::Test, protected testsupport::ProgramWorkDir {
protected:
    using testsupport::ProgramWorkDir::Run;  // not ::testing::Test's own

    void SetUp() override {
        IDX_REQUIRE_TEST_SERVER();
        const auto loaded =
            testsupport::RunAdminSql(ReadAll(fs::path(IDX_SOURCE_DIR) / "scripts" / "sample-schema.sql"));
        ASSERT_TRUE(loaded.Ok()) << loaded.Output;
        UseTestServer();
    }
};

TEST_F(Command, ExportWithoutIndexFileWritesTheLayoutSilently) {
    const ProgramRun run = Run({"export", "ignored"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ReadAll(Path("index.yml")), kExported);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir())) ++files;
    EXPECT_EQ(files, 2u);  // app.yml and index.yml
}

TEST_F(Command, ExportMovesTheOldFileAsideUnderItsTime) {
    testsupport::WriteFileBytes(Path("index.yml"), "old\n");
    // The time is set after the write, which would otherwise leave the current time on the file.
    // The backup's name comes from this local time with each part padded: 2023-03-05 09:07:02
    // gives index.yml_20230305_090702.
    testsupport::SetModified(Path("index.yml"), testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out + run.Err, "");
    EXPECT_EQ(ReadAll(Path("index.yml_20230305_090702")), "old\n");
    EXPECT_EQ(ReadAll(Path("index.yml")), kExported);
}

// The export's failures as the program ends on them: the fatal line, status
// 1, and the old index.yml where it was.
TEST_F(Command, ExportWhoseOldFileCannotBeMovedEndsTheRunAndKeepsIt) {
    testsupport::WriteFileBytes(Path("index.yml"), "old\n");
    testsupport::SetModified(Path("index.yml"), testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
    // A non-empty directory under the backup name makes the rename fail.
    fs::create_directory(Path("index.yml_20230305_090702"));
    testsupport::WriteFileBytes(Path("index.yml_20230305_090702") / "keep", "x");
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(std::regex_match(run.Err, std::regex("[0-9/]{10} [0-9:]{8} 备份index.yml失败:rename "
                                                     "index.yml_20230305_090702\\.tmp-[0-9]+ "
                                                     "index.yml_20230305_090702: [^\n]+\n")))
        << run.Err;
    EXPECT_EQ(ReadAll(Path("index.yml")), "old\n");
    EXPECT_EQ(ReadAll(Path("index.yml_20230305_090702") / "keep"), "x");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir())) ++files;
    EXPECT_EQ(files, 3u);  // app.yml, index.yml, the directory: no temporary file
}

// A directory that cannot be written: the whole file fails at once, in one
// line, and nothing is left behind.
TEST_F(Command, ExportInAReadOnlyDirectoryEndsTheRunWithOneLine) {
    const fs::path dir = Path("read-only");
    fs::create_directory(dir);
    testsupport::ReadOnlyDirectory readOnly(dir, [&] { fs::copy_file(Path("app.yml"), dir / "app.yml"); });
    if (!readOnly.Ready()) GTEST_SKIP() << readOnly.Why();
    const ProgramRun run = testsupport::RunProgram(IDX_BINARY_PATH, {"export"}, dir);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(std::regex_match(run.Err, std::regex("[0-9/]{10} [0-9:]{8} 打开文件错误:open index\\.yml\\.tmp-[0-9]+: "
                                                     "(Read-only file system|Permission denied)\n")))
        << run.Err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);  // app.yml
}

// What the strict gate relies on: two exports of the same layout are the
// same file, however the indexes came to be. The tables come in byte order
// of their names (T_upper before t_log, whatever the server's collation
// sorts), each table's indexes as the server sends them: sorted by name on
// both servers, not in the order they were made.
TEST_F(Command, ExportIsTheSameFileOnTheSameLayout) {
    Sql("CREATE TABLE T_upper (id INT PRIMARY KEY, a INT, b INT, KEY idx_b (b), KEY idx_a (a));");
    ASSERT_EQ(Run({"export"}).Status, 0);
    const std::string first = ReadAll(Path("index.yml"));
    std::vector<std::string> tables;
    for (std::size_t at = 0; (at = first.find("\n  ", at)) != std::string::npos; ++at) {
        if (first[at + 3] != ' ') tables.push_back(first.substr(at + 3, first.find('\n', at + 1) - at - 3));
    }
    const std::vector<std::string> inByteOrder = {
        "T_upper:", "\"null\":", "t_log:", "t_odd_names:", "t_order:", "t_user:", "订单明细:"};
    EXPECT_EQ(tables, inByteOrder) << first;
    EXPECT_NE(first.find("  T_upper:\n    idx_a: a\n    idx_b: b\n"), std::string::npos) << first;

    // The same indexes made again in another order, and a table made anew.
    Sql("ALTER TABLE t_order DROP INDEX idx_user, DROP INDEX uk_order_no;"
        "ALTER TABLE t_order ADD UNIQUE KEY uk_order_no (order_no), ADD KEY idx_user (user_id);"
        "ALTER TABLE T_upper DROP INDEX idx_b, DROP INDEX idx_a, ADD KEY idx_a (a), ADD KEY idx_b (b);"
        "DROP TABLE t_user;"
        "CREATE TABLE t_user (id BIGINT NOT NULL PRIMARY KEY, email VARCHAR(128) NOT NULL, region_id INT NULL,"
        "  created_at DATETIME NOT NULL, KEY idx_region_created (region_id, created_at),"
        "  UNIQUE KEY uk_email (email));");
    ASSERT_EQ(Run({"export"}).Status, 0);
    EXPECT_EQ(ReadAll(Path("index.yml")), first);
}

TEST_F(Command, CheckAfterExportReportsNothing) {
    ASSERT_EQ(Run({"export"}).Status, 0);
    for (const char* arg : {"", "Export", "check"}) {
        SCOPED_TRACE(arg);
        // The empty string stands for a run without arguments, not for one empty argument.
        const ProgramRun run = Run(*arg ? std::vector<std::string>{arg} : std::vector<std::string>{});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "");
    }
}

// Also for the names that YAML would read otherwise (the table null, the
// index "a: b"): exported quoted, they read back as themselves.
TEST_F(Command, CheckReportsMissingAndDifferingIndexes) {
    ASSERT_EQ(Run({"export"}).Status, 0);
    Sql("ALTER TABLE `null` DROP INDEX idx_code, ADD INDEX idx_other (id);"
        "ALTER TABLE t_odd_names DROP INDEX `a: b`, ADD INDEX `a: b` (a);"
        "ALTER TABLE t_order DROP INDEX idx_status;"
        "ALTER TABLE t_order DROP INDEX idx_user_time, ADD INDEX idx_user_time (user_id, status);"
        "ALTER TABLE `订单明细` DROP INDEX `索引_订单号`;"
        "ALTER TABLE t_user ADD INDEX idx_new (email);");
    const ProgramRun run = Run();
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out,
              "[ null ] 索引不存在： idx_code\n"
              "[ t_odd_names ] 索引不相同:  a => a,b\n"
              "[ t_order ] 索引不存在： idx_status\n"
              "[ t_order ] 索引不相同:  status,user_id => created_at,user_id\n"
              "[ 订单明细 ] 索引不存在： 索引_订单号\n");
}

TEST_F(Command, CheckWithoutIndexFileLogsOnce) {
    const ProgramRun run = Run();
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    // A missing index.yml is logged but does not change the exit status.
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err), "错误读取文件: open index.yml: No such file or directory\n");
}

TEST_F(Command, CheckWithDuplicateTableReadsNothing) {
    testsupport::WriteFileBytes(Path("index.yml"),
                                "TABLE_INDEX:\n  t_order:\n    idx_user: wrong\n  t_order:\n    idx_status: wrong\n");
    const ProgramRun run = Run();
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
              "无法解析YAML: yaml: unmarshal errors:\n"
              "  line 4: mapping key \"t_order\" already defined at line 2\n");
}

TEST_F(Command, ServerUnreachableEndsBothCommandsWithoutTouchingIndexFile) {
    UseDsn("u:secret@tcp(127.0.0.1:1)/qan_fat?timeout=2s");
    testsupport::WriteFileBytes(Path("index.yml"), "TABLE_INDEX:\n");
    for (const char* command : {"export", "check"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = Run({command});
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(std::regex_search(
            run.Out, std::regex("^\r\n[0-9/]{10} [0-9:]{8} \x1b\\[35msrc/util/db/[a-z_]+\\.cpp:[0-9]+\n"
                                "\x1b\\[0m\x1b\\[31m\\[error\\] \x1b\\[0mfailed to initialize "
                                "database, got error [^\n]*refused[^\n]*\n$")))
            << run.Out;
        const std::string err = testsupport::WithoutLogTimes(run.Err);
        EXPECT_TRUE(std::regex_search(err, std::regex("^failed to connect database： [^\n]*refused[^\n]*\n"
                                                      "查询索引信息失败:sql: database is closed\n$")))
            << err;
        EXPECT_EQ(run.Out.find("secret"), std::string::npos);
        EXPECT_EQ(run.Err.find("secret"), std::string::npos);
        EXPECT_EQ(ReadAll(Path("index.yml")), "TABLE_INDEX:\n");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir())) ++files;
        EXPECT_EQ(files, 2u);
    }
}

TEST_F(Command, RejectedConnectionStringSendsNothing) {
    // The closing parenthesis after the port is missing, so the string fails to parse and no
    // address is ever dialled.
    UseDsn("u:secret@tcp(127.0.0.1:1/qan_fat");
    const ProgramRun run = Run();
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find("failed to initialize database, got error invalid DSN: network address "
                           "not terminated (missing closing brace)\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
              "failed to connect database： invalid DSN: network address not terminated (missing "
              "closing brace)\n查询索引信息失败:sql: database is closed\n");
}

TEST_F(Command, NoConfigurationUsesTheDefaultServer) {
    fs::remove(Path("app.yml"));
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 1);
    const std::string err = testsupport::WithoutLogTimes(run.Err);
    // rfind with position 0 tests only the start of the text. What follows depends on what answers
    // at the default address.
    EXPECT_EQ(err.rfind("错误读取文件: open app.yml: No such file or directory\nfailed to connect database： ", 0), 0u)
        << err;
    EXPECT_FALSE(fs::exists(Path("index.yml")));
}

TEST_F(Command, LoginRefused) {
    const auto& server = testsupport::GetTestServer();
    UseDsn(server.Admin.User + ":wrong-password@tcp(" + server.TcpAddress() + ")/qan_fat");
    const ProgramRun run = Run();
    EXPECT_EQ(run.Status, 1);
    // The login goes over TCP, so the server names the client's host as 127.0.0.1. The refusal
    // repeats the user name but must not bring the password with it.
    const std::string denied =
        "Error 1045 (28000): Access denied for user '" + server.Admin.User + "'@'127.0.0.1' (using password: YES)";
    EXPECT_NE(run.Out.find("got error " + denied + "\n"), std::string::npos) << run.Out;
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
              "failed to connect database： " + denied + "\n查询索引信息失败:sql: database is closed\n");
    EXPECT_EQ(run.Err.find("wrong-password"), std::string::npos);
}

TEST_F(Command, OtherDatabaseInTheStringStillChecksQanFat) {
    const auto& server = testsupport::GetTestServer();
    // This schema has none of the sample tables, so an export that followed the database in the
    // string could not equal kExported.
    testsupport::RecreateSchema("idx_test_other");
    UseDsn(testsupport::TestDsn(server, testsupport::TestRole::Admin, testsupport::TestTransport::Unix,
                                "idx_test_other", ""));
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadAll(Path("index.yml")), kExported);
}

// Each run says goodbye with the quit command, so the server counts no
// aborted client for it and writes no aborted-connection warning to its log:
// the runs that succeed, and those that end with status 1 once connected (a
// statement the server refuses, an old index.yml that cannot be moved aside,
// on MySQL a NULL column list among the rows).
TEST_F(Command, RunsLeaveNoAbortedConnection) {
    const auto& server = testsupport::GetTestServer();
    const fs::path errorLog = server.ErrorLog;
    ASSERT_TRUE(fs::exists(errorLog)) << errorLog;
    const std::string dsn =
        testsupport::TestDsn(server, testsupport::TestRole::Admin, testsupport::TestTransport::Tcp, "qan_fat", "");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::function<void()> Setup;
        int Status;
        const char* Err;  // a part of standard error
    };
    std::vector<Case> cases = {
        {"export", {"export"}, [] {}, 0, ""},
        {"check", {}, [] {}, 0, ""},
        // The session variable makes the snapshot statement too big for the server.
        {"statement refused",
         {},
         [&] {
             UseDsn(testsupport::TestDsn(server, testsupport::TestRole::Admin, testsupport::TestTransport::Tcp,
                                         "qan_fat", "max_join_size=1"));
         },
         1,
         "查询索引信息失败:Error 1104 (42000): "},
        {"old index.yml not moved aside",
         {"export"},
         [&] {
             UseDsn(dsn);
             testsupport::SetModified(Path("index.yml"), testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
             fs::create_directory(Path("index.yml_20230305_090702"));
             testsupport::WriteFileBytes(Path("index.yml_20230305_090702") / "keep", "x");
         },
         1,
         "备份index.yml失败:"},
    };
    if (server.IsMySql()) {
        cases.push_back({"NULL column list",
                         {},
                         [] { Sql("CREATE TABLE t_func (id INT PRIMARY KEY, a INT, b INT, KEY idx_f ((a + b)));"); },
                         1,
                         "扫描数据失败:"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Setup();
        ASSERT_TRUE(testsupport::NoSessionOf(server.Admin.User));
        const std::string aborted = testsupport::GlobalStatus("Aborted_clients");
        const std::size_t logSize = ReadAll(errorLog).size();
        const ProgramRun run = Run(c.Args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        if (c.Status == 0) {
            EXPECT_EQ(run.Err, "");
        } else {
            EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
        }
        ASSERT_TRUE(testsupport::NoSessionOf(server.Admin.User));
        EXPECT_EQ(testsupport::GlobalStatus("Aborted_clients"), aborted);
        const std::string logged = ReadAll(errorLog).substr(logSize);
        EXPECT_EQ(logged.find("Aborted connection"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("communication packets"), std::string::npos) << logged;
    }
}

// MySQL's functional key parts have no column: INFORMATION_SCHEMA.STATISTICS
// gives them a NULL COLUMN_NAME. An index of expressions only reads as a NULL
// column list, which ends either command before index.yml is read or
// written; an index that mixes columns and expressions reads as its columns.
TEST_F(Command, FunctionalIndexEndsTheRunOnMySql) {
    if (!testsupport::GetTestServer().IsMySql()) GTEST_SKIP() << "MariaDB has no functional key parts";
    Sql("CREATE TABLE t_func (id INT PRIMARY KEY, a INT, b INT, KEY idx_mixed (a, (a + b)));");
    ASSERT_EQ(Run({"export"}).Status, 0);
    const std::string exported = ReadAll(Path("index.yml"));
    EXPECT_NE(exported.find("  t_func:\n    idx_mixed: a\n"), std::string::npos) << exported;

    Sql("ALTER TABLE t_func ADD KEY idx_f ((a + b));");
    for (const char* command : {"export", "check"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = Run({command});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
                  "扫描数据失败:sql: Scan error on column index 2, name \"GROUP_CONCAT(DISTINCT COLUMN_NAME "
                  "SEPARATOR ',')\": converting NULL to string is unsupported\n");
        EXPECT_EQ(ReadAll(Path("index.yml")), exported);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir())) ++files;
        EXPECT_EQ(files, 2u);  // app.yml and index.yml: nothing moved aside
    }
}

}  // namespace
