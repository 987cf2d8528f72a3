// The CI gate, scripts/idxcheck-gate, end to end: the script runs the real
// idxcheck against the throwaway server of each flavour, after an export of
// the sample schema, for each way the layout or the reference can go wrong.
// Each case checks the exit status and the one line the gate prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "support/files_and_times.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

const std::string kGate = std::string(IDX_SOURCE_DIR) + "/scripts/idxcheck-gate";

class GateRun {
public:
    GateRun() {
        const auto loaded = testsupport::RunAdminSql(
            testsupport::ReadFileBytes(fs::path(IDX_SOURCE_DIR) / "scripts" / "sample-schema.sql"));
        EXPECT_TRUE(loaded.Ok()) << loaded.Output;
        fs::create_directory(work_.Path() / "tmp");
        UseDsn(testsupport::TestDsn(testsupport::GetTestServer(), testsupport::TestRole::Admin,
                                    testsupport::TestTransport::Tcp, "qan_fat", "timeout=5s&readTimeout=30s"));
        const ProgramRun exported = testsupport::RunProgram(IDX_BINARY_PATH, {"export"}, work_.Path());
        EXPECT_EQ(exported.Status, 0) << exported.Err;
        reference_ = Read("index.yml");
    }

    void UseDsn(const std::string& dsn) const { testsupport::WriteAppYml(work_.Path(), dsn); }
    static void Sql(const std::string& sql) {
        const auto r = testsupport::RunAdminSql(sql, "qan_fat");
        ASSERT_TRUE(r.Ok()) << r.Output;
    }
    void Write(const char* name, const std::string& bytes) const {
        testsupport::WriteFileBytes(work_.Path() / name, bytes);
    }
    void Remove(const char* name) const { fs::remove(work_.Path() / name); }
    std::string Read(const char* name) const { return testsupport::ReadFileBytes(work_.Path() / name); }
    const std::string& Reference() const { return reference_; }
    std::map<std::string, std::string>& Env() { return env_; }

    // The gate, with the program under test, in the work directory; its
    // scratch directories go to a directory of the test's own.
    ProgramRun Gate(const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--program", IDX_BINARY_PATH});
        std::map<std::string, std::string> env = {{"TMPDIR", (work_.Path() / "tmp").string()}};
        for (const auto& [name, value] : env_) env[name] = value;
        return testsupport::RunProgram(kGate, args, work_.Path(), env);
    }

    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(work_.Path())) names.insert(e.path().filename().string());
        for (const auto& e : fs::directory_iterator(work_.Path() / "tmp"))
            names.insert("tmp/" + e.path().filename().string());
        return names;
    }

private:
    testsupport::TempWorkDir work_;
    std::string reference_;
    std::map<std::string, std::string> env_;
};

struct GateCase {
    const char* Name;
    std::function<void(GateRun&)> Change;  // what goes wrong after the export
    std::vector<std::string> Options;
    int Status;
    std::string Line;      // the one line on standard output, without its line feed
    std::string Evidence;  // a text that standard error holds
};

const std::string kStrictDrift = "idxcheck-gate: drift: strict gate: the live layout differs from index.yml: ";

const GateCase kCases[] = {
    {"InLine",
     [](GateRun&) {},
     {},
     0,
     "idxcheck-gate: in line: no report line, and the live layout is index.yml byte for byte",
     ""},
    {"MissingIndex",
     [](GateRun&) { GateRun::Sql("ALTER TABLE t_order DROP INDEX idx_status"); },
     {},
     1,
     "idxcheck-gate: drift: check gate: 1 report line, the first: [ t_order ] 索引不存在： idx_status",
     "[ t_order ] 索引不存在： idx_status\n"},
    {"ChangedColumns",
     [](GateRun&) {
         GateRun::Sql("ALTER TABLE t_order DROP INDEX idx_user_time, ADD INDEX idx_user_time (user_id, status)");
     },
     {},
     1,
     "idxcheck-gate: drift: check gate: 1 report line, the first: [ t_order ] 索引不相同:  status,user_id => "
     "created_at,user_id",
     ""},
    {"TwoFindings",
     [](GateRun&) {
         GateRun::Sql(
             "ALTER TABLE t_order DROP INDEX idx_status;"
             "ALTER TABLE t_user DROP INDEX uk_email, ADD UNIQUE KEY uk_email (email, region_id)");
     },
     {},
     1,
     "idxcheck-gate: drift: check gate: 2 report lines, the first: [ t_order ] 索引不存在： idx_status",
     "[ t_order ] 索引不存在： idx_status\n[ t_user ] 索引不相同:  email,region_id => email\n"},
    {"AddedIndex",
     [](GateRun&) { GateRun::Sql("ALTER TABLE t_user ADD INDEX idx_new (email)"); },
     {},
     1,
     kStrictDrift + "0 lines only in index.yml, 1 only live; the first: \"    idx_new: email\" only live",
     "+    idx_new: email\n"},
    {"AddedIndexCheckOnly",
     [](GateRun&) { GateRun::Sql("ALTER TABLE t_user ADD INDEX idx_new (email)"); },
     {"--check-only"},
     0,
     "idxcheck-gate: in line: check gate: no report line (the strict gate was not run)",
     ""},
    {"DroppedTable",
     [](GateRun&) { GateRun::Sql("DROP TABLE t_user"); },
     {},
     1,
     kStrictDrift + "3 lines only in index.yml, 0 only live; the first: \"  t_user:\" only in index.yml",
     ""},
    {"LastIndexOfATableDropped",
     [](GateRun&) { GateRun::Sql("ALTER TABLE t_log DROP INDEX idx_created"); },
     {},
     1,
     kStrictDrift + "2 lines only in index.yml, 0 only live; the first: \"  t_log:\" only in index.yml",
     ""},
    {"EmptiedSchema",
     [](GateRun&) { testsupport::RecreateSchema("qan_fat"); },
     {},
     1,
     kStrictDrift + "21 lines only in index.yml, 0 only live; the first: \"  \"null\":\" only in index.yml",
     ""},
    {"ReferenceListsPartOfTheLayout",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n"); },
     {},
     1,
     kStrictDrift + "0 lines only in index.yml, 19 only live; the first: \"  \"null\":\" only live",
     ""},
    {"ReferenceListsPartOfTheLayoutCheckOnly",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n"); },
     {"--check-only"},
     0,
     "idxcheck-gate: in line: check gate: no report line (the strict gate was not run)",
     ""},
    {"ReferenceWithCarriageReturns",
     [](GateRun& g) {
         std::string crlf;
         for (const char c : g.Reference()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
         g.Write("index.yml", crlf);
     },
     {},
     1,
     "idxcheck-gate: drift: strict gate: index.yml is the live layout with carriage returns, which the export does "
     "not write",
     ""},
    {"ReferenceWithCommentsCheckOnly",
     [](GateRun& g) {
         g.Write("index.yml",
                 "# kept by hand\nTABLE_INDEX:  # the tables\n\n  # logs\n  t_log:\n    idx_created: created_at\n");
     },
     {"--check-only"},
     0,
     "idxcheck-gate: in line: check gate: no report line (the strict gate was not run)",
     ""},
    {"ReferenceWithATab",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n\t\n    idx_created: created_at\n"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: the check wrote to standard error: 无法解析YAML: yaml: line 3: "
     "found character that cannot start any token",
     "无法解析YAML: yaml: line 3: found character that cannot start any token\n"},
    {"ReferenceWithATableTwice",
     [](GateRun& g) { g.Write("index.yml", g.Reference() + "  t_log:\n    idx_created: created_at\n"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: the check wrote to standard error: 无法解析YAML: yaml: unmarshal "
     "errors: line 23: mapping key \"t_log\" already defined at line 4",
     ""},
    {"MisspeltKey",
     [](GateRun& g) {
         g.Write("index.yml", "TABLE_INDEXES:" + g.Reference().substr(std::string("TABLE_INDEX:").size()));
     },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: index.yml names no table under TABLE_INDEX",
     ""},
    {"BareKey",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: index.yml names no table under TABLE_INDEX",
     ""},
    {"EmptyReference",
     [](GateRun& g) { g.Write("index.yml", ""); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: index.yml names no table under TABLE_INDEX",
     ""},
    {"MissingReference",
     [](GateRun& g) { g.Remove("index.yml"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: the check wrote to standard error: 错误读取文件: open index.yml: No "
     "such file or directory",
     "错误读取文件: open index.yml: No such file or directory\n"},
    {"ServerDown",
     [](GateRun& g) { g.UseDsn("u:secret@tcp(127.0.0.1:1)/qan_fat?timeout=2s"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: the check ended with status 1: failed to connect database： dial tcp "
     "127.0.0.1:1: connect: Connection refused; then 查询索引信息失败:sql: database is closed",
     "查询索引信息失败:sql: database is closed\n"},
    {"NoScratchDirectory",
     [](GateRun& g) { g.Env()["TMPDIR"] = "/nonexistent/idxcheck-gate"; },
     {},
     2,
     "idxcheck-gate: could not tell: no scratch directory could be made",
     ""},
};

class Verdict : public ::testing::TestWithParam<GateCase> {};

TEST_P(Verdict, OneLineAndItsExitStatus) {
    IDX_REQUIRE_TEST_SERVER();
    GateRun run;
    const GateCase& c = GetParam();
    c.Change(run);
    const std::string reference = run.Read("index.yml");
    const std::set<std::string> files = run.Files();

    const ProgramRun gate = run.Gate(c.Options);
    EXPECT_EQ(gate.Status, c.Status) << gate.Err;
    EXPECT_EQ(gate.Out, c.Line + "\n") << gate.Err;
    EXPECT_NE(gate.Err.find(c.Evidence), std::string::npos) << gate.Err;
    // The gate changes nothing where it runs, and leaves no scratch directory.
    EXPECT_EQ(run.Read("index.yml"), reference);
    EXPECT_EQ(run.Files(), files);
}

INSTANTIATE_TEST_SUITE_P(Gate, Verdict, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.Name); });

TEST(GateCommandLine, UnknownOptionIsAUsageError) {
    testsupport::TempWorkDir work;
    const ProgramRun gate = testsupport::RunProgram(kGate, {"--strict"}, work.Path());
    EXPECT_EQ(gate.Status, 2);
    EXPECT_EQ(gate.Out, "");
    EXPECT_EQ(gate.Err, "usage: idxcheck-gate [--check-only] [--program PATH]\n");
}

}  // namespace
