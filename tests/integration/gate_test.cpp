// The CI gate, idxcheck-gate, end to end against the throwaway server of
// each flavour, after an export of the sample schema: for each way the
// layout or the reference can go wrong, the exit status, the one line on
// standard output and a piece of the evidence on standard error; then what
// the gate must not depend on (TMPDIR, the locale, the working directory of
// a child), its command line, an output it cannot write to, one login, and
// an interrupt while the server stalls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "index/query_indexes.h"
#include "support/fake_server/program_script.h"
#include "support/fake_server/server.h"
#include "support/files_and_times.h"
#include "support/holding_relay.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

const std::string kGate = IDX_GATE_PATH;

class GateRun {
public:
    GateRun() {
        const auto loaded = testsupport::RunAdminSql(
            testsupport::ReadFileBytes(fs::path(IDX_SOURCE_DIR) / "scripts" / "sample-schema.sql"));
        EXPECT_TRUE(loaded.Ok()) << loaded.Output;
        fs::create_directory(work_.Path() / "tmp");
        UseDsn(Dsn(""));
        const ProgramRun exported = testsupport::RunProgram(IDX_BINARY_PATH, {"export"}, work_.Path());
        EXPECT_EQ(exported.Status, 0) << exported.Err;
        reference_ = Read("index.yml");
    }

    static std::string Dsn(const std::string& params) {
        std::string all = "timeout=5s&readTimeout=30s";
        if (!params.empty()) all += "&" + params;
        return testsupport::TestDsn(testsupport::GetTestServer(), testsupport::TestRole::Admin,
                                    testsupport::TestTransport::Tcp, "qan_fat", all);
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
    const fs::path& Dir() const { return work_.Path(); }
    const std::string& Reference() const { return reference_; }
    std::map<std::string, std::string>& Env() { return env_; }

    // A TMPDIR with no room left (a full tmpfs, where the test runs as root).
    void FullTmpdir() {
        fs::create_directory(work_.Path() / "full");
        full_ = std::make_unique<testsupport::SmallTmpfs>(work_.Path() / "full", 64 * 1024);
        if (full_->Mounted()) {
            EXPECT_TRUE(full_->Fill(0));
        }
        env_["TMPDIR"] = (work_.Path() / "full").string();
    }

    // A locale whose encoding is GB18030: made here with localedef when it
    // can be, else named all the same.
    void Gb18030Locale() {
        const fs::path dir = work_.Path() / "locale";
        fs::create_directory(dir);
        const std::string make =
            "localedef -i zh_CN -f GB18030 '" + (dir / "zh_CN.GB18030").string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) == 0) env_["LOCPATH"] = dir.string();
        env_["LC_ALL"] = "zh_CN.GB18030";
        env_["LANG"] = "zh_CN.GB18030";
    }

    // The gate in the work directory, TMPDIR a directory of the test's own.
    ProgramRun Gate(const std::vector<std::string>& options) {
        std::map<std::string, std::string> env = {{"TMPDIR", (work_.Path() / "tmp").string()}};
        for (const auto& [name, value] : env_) env[name] = value;
        return testsupport::RunProgram(kGate, options, work_.Path(), env);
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
    std::unique_ptr<testsupport::SmallTmpfs> full_;  // unmounted before work_ goes
};

struct GateCase {
    const char* Name;
    std::function<void(GateRun&)> Change;  // what goes wrong after the export
    std::vector<std::string> Options;
    int Status;
    std::string Line;         // the one line on standard output, without its line feed
    std::string Evidence;     // a text that standard error holds
    bool LineBegins = false;  // Line is how the line begins (it names a port)
};

class Verdict : public ::testing::TestWithParam<GateCase> {};

const std::string kInLine = "idxcheck-gate: in line: no report line, and the live layout is index.yml byte for byte";
const std::string kCheckInLine = "idxcheck-gate: in line: check gate: no report line (the strict gate was not run)";
const std::string kStrictDrift = "idxcheck-gate: drift: strict gate: the live layout differs from index.yml: ";
const std::string kStatusDropped =
    "idxcheck-gate: drift: check gate: 1 report line, the first: [ t_order ] 索引不存在： idx_status";
const std::string kUserTimeChanged =
    "idxcheck-gate: drift: check gate: 1 report line, the first: [ t_order ] 索引不相同:  status,user_id => "
    "created_at,user_id";
const std::string kNoTable = "idxcheck-gate: could not tell: check gate: index.yml names no table under TABLE_INDEX";

void DropStatus(GateRun&) { GateRun::Sql("ALTER TABLE t_order DROP INDEX idx_status"); }
void ChangeUserTime(GateRun&) {
    GateRun::Sql("ALTER TABLE t_order DROP INDEX idx_user_time, ADD INDEX idx_user_time (user_id, status)");
}
void AddIndex(GateRun&) { GateRun::Sql("ALTER TABLE t_user ADD INDEX idx_new (email)"); }

// The cases of the shell script the gate replaces, with its verdict lines
// (a strict difference now names its line of index.yml).
const GateCase kScriptCases[] = {
    {"InLine", [](GateRun&) {}, {}, 0, kInLine, ""},
    {"MissingIndex", DropStatus, {}, 1, kStatusDropped, "[ t_order ] 索引不存在： idx_status\n"},
    {"ChangedColumns", ChangeUserTime, {}, 1, kUserTimeChanged, ""},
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
     AddIndex,
     {},
     1,
     kStrictDrift + "0 lines only in index.yml, 1 only live; the first at line 17: \"    idx_new: email\" only live",
     "   t_user:\n+    idx_new: email\n     idx_region_created: created_at,region_id\n"},
    {"AddedIndexCheckOnly", AddIndex, {"--check-only"}, 0, kCheckInLine, ""},
    {"DroppedTable",
     [](GateRun&) { GateRun::Sql("DROP TABLE t_user"); },
     {},
     1,
     kStrictDrift + "3 lines only in index.yml, 0 only live; the first at line 16: \"  t_user:\" only in index.yml",
     "@@ -13,9 +13,6 @@\n"},
    {"LastIndexOfATableDropped",
     [](GateRun&) { GateRun::Sql("ALTER TABLE t_log DROP INDEX idx_created"); },
     {},
     1,
     kStrictDrift + "2 lines only in index.yml, 0 only live; the first at line 4: \"  t_log:\" only in index.yml",
     ""},
    {"EmptiedSchema",
     [](GateRun&) { testsupport::RecreateSchema("qan_fat"); },
     {},
     1,
     kStrictDrift + "21 lines only in index.yml, 0 only live; the first at line 2: \"  \"null\":\" only in index.yml",
     ""},
    {"ReferenceListsPartOfTheLayout",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n"); },
     {},
     1,
     kStrictDrift + "0 lines only in index.yml, 19 only live; the first at line 2: \"  \"null\":\" only live",
     ""},
    {"ReferenceListsPartOfTheLayoutCheckOnly",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n"); },
     {"--check-only"},
     0,
     kCheckInLine,
     ""},
    {"ReferenceWithCarriageReturns",
     [](GateRun& g) {
         std::string crlf;
         for (const char c : g.Reference()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
         g.Write("index.yml", crlf);
     },
     {},
     1,
     "idxcheck-gate: drift: strict gate: index.yml is the live layout but for CRLF line ends, which the export does "
     "not write: the first at line 1",
     "index.yml line 1: 22 lines from here end in CRLF\n"},
    {"ReferenceWithCommentsCheckOnly",
     [](GateRun& g) {
         g.Write("index.yml",
                 "# kept by hand\nTABLE_INDEX:  # the tables\n\n  # logs\n  t_log:\n    idx_created: created_at\n");
     },
     {"--check-only"},
     0,
     kCheckInLine,
     ""},
    {"ReferenceWithATab",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n\t\n    idx_created: created_at\n"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: 无法解析YAML: yaml: line 3: found character that cannot start any "
     "token",
     " 无法解析YAML: yaml: line 3: found character that cannot start any token\n"},
    {"ReferenceWithATableTwice",
     [](GateRun& g) { g.Write("index.yml", g.Reference() + "  t_log:\n    idx_created: created_at\n"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: 无法解析YAML: yaml: unmarshal errors: line 23: mapping key "
     "\"t_log\" already defined at line 4",
     "无法解析YAML: yaml: unmarshal errors:\n  line 23: mapping key \"t_log\" already defined at line 4\n"},
    {"MisspeltKey",
     [](GateRun& g) {
         g.Write("index.yml", "TABLE_INDEXES:" + g.Reference().substr(std::string("TABLE_INDEX:").size()));
     },
     {},
     2,
     kNoTable,
     ""},
    {"BareKey", [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n"); }, {}, 2, kNoTable, ""},
    {"EmptyReference", [](GateRun& g) { g.Write("index.yml", ""); }, {}, 2, kNoTable, ""},
    {"MissingReference",
     [](GateRun& g) { g.Remove("index.yml"); },
     {},
     2,
     "idxcheck-gate: could not tell: check gate: 错误读取文件: open index.yml: No such file or directory",
     " 错误读取文件: open index.yml: No such file or directory\n"},
    {"ServerDown",
     [](GateRun& g) { g.UseDsn("u:secret@tcp(127.0.0.1:1)/qan_fat?timeout=2s"); },
     {},
     2,
     "idxcheck-gate: could not tell: failed to connect database： dial tcp 127.0.0.1:1: connect: Connection refused",
     " failed to connect database： dial tcp 127.0.0.1:1: connect: Connection refused\n"},
    // The script needed a scratch directory; the gate writes nothing.
    {"NoScratchDirectory", [](GateRun& g) { g.Env()["TMPDIR"] = "/nonexistent/idxcheck-gate"; }, {}, 0, kInLine, ""},
};

INSTANTIATE_TEST_SUITE_P(Script, Verdict, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.Name); });

// What the script got wrong: files that idxcheck reads well, references its
// text test took that decode to nothing, a layout without secondary index,
// what the run must not depend on, and the rest of what a difference can be.
const GateCase kCases[] = {
    // A full TMPDIR hid the report from the script; the gate writes no file
    // there, or anywhere.
    {"FullTmpdirCheckOnly",
     [](GateRun& g) {
         DropStatus(g);
         g.FullTmpdir();
     },
     {"--check-only"},
     1,
     kStatusDropped,
     ""},
    // grep took the report as binary in GB18030 and dropped its lines.
    {"Gb18030LocaleCheckOnly",
     [](GateRun& g) {
         ChangeUserTime(g);
         g.Gb18030Locale();
     },
     {"--check-only"},
     1,
     kUserTimeChanged,
     "[ t_order ] 索引不相同:  status,user_id => created_at,user_id\n"},
    {"Gb18030LocaleInLine", [](GateRun& g) { g.Gb18030Locale(); }, {}, 0, kInLine, ""},
    // The reader takes the first document alone: an empty one is no table.
    {"EmptyFirstDocumentCheckOnly",
     [](GateRun& g) {
         DropStatus(g);
         g.Write("index.yml", "---\n---\n" + g.Reference());
     },
     {"--check-only"},
     2,
     kNoTable,
     ""},
    // The whole reference inside a quoted scalar, under a key no field has.
    {"ReferenceInAQuotedScalarCheckOnly",
     [](GateRun& g) {
         DropStatus(g);
         g.Write("index.yml", "note: '\nTABLE_INDEX:\n  t_order:\n    idx_status: status\n'\n");
     },
     {"--check-only"},
     2,
     kNoTable,
     ""},
    {"ByteOrderMarkCheckOnly",
     [](GateRun& g) { g.Write("index.yml", "\xEF\xBB\xBF" + g.Reference()); },
     {"--check-only"},
     0,
     kCheckInLine,
     ""},
    {"ByteOrderMarkMissingIndexCheckOnly",
     [](GateRun& g) {
         DropStatus(g);
         g.Write("index.yml", "\xEF\xBB\xBF" + g.Reference());
     },
     {"--check-only"},
     1,
     kStatusDropped,
     ""},
    {"ByteOrderMark",
     [](GateRun& g) { g.Write("index.yml", "\xEF\xBB\xBF" + g.Reference()); },
     {},
     1,
     "idxcheck-gate: drift: strict gate: index.yml is the live layout but for a byte-order mark, which the export "
     "does not write: at line 1",
     "index.yml line 1: begins with a UTF-8 byte-order mark\n"},
    {"FlowStyleCheckOnly",
     [](GateRun& g) {
         g.Write("index.yml", "{TABLE_INDEX: {t_log: {idx_created: created_at}, t_order: {idx_status: status}}}\n");
     },
     {"--check-only"},
     0,
     kCheckInLine,
     ""},
    {"FlowStyleMissingIndexCheckOnly",
     [](GateRun& g) {
         DropStatus(g);
         g.Write("index.yml", "{TABLE_INDEX: {t_log: {idx_created: created_at}, t_order: {idx_status: status}}}\n");
     },
     {"--check-only"},
     1,
     kStatusDropped,
     ""},
    // Its own export is a bare TABLE_INDEX:, and equal bytes are in line.
    {"NoSecondaryIndex",
     [](GateRun& g) {
         testsupport::RecreateSchema("qan_fat");
         GateRun::Sql("CREATE TABLE t (id INT PRIMARY KEY)");
         g.Write("index.yml", "TABLE_INDEX:\n");
     },
     {},
     0,
     kInLine,
     ""},
    {"NoSecondaryIndexCheckOnly",
     [](GateRun& g) {
         testsupport::RecreateSchema("qan_fat");
         g.Write("index.yml", "TABLE_INDEX:\n");
     },
     {"--check-only"},
     0,
     kCheckInLine,
     ""},
    // A relative path in the environment is taken from where the gate runs.
    {"RelativeCaFile",
     [](GateRun& g) {
         fs::copy_file(testsupport::GetTestServer().Ca, g.Dir() / "company-ca.pem");
         g.UseDsn(GateRun::Dsn("tls=true"));
         g.Env()["SSL_CERT_FILE"] = "company-ca.pem";
         g.Env()["SSL_CERT_DIR"] = "";
     },
     {},
     0,
     kInLine,
     ""},
    {"CaFileNotFound",
     [](GateRun& g) {
         g.UseDsn(GateRun::Dsn("tls=true"));
         g.Env()["SSL_CERT_FILE"] = "company-ca.pem";
         g.Env()["SSL_CERT_DIR"] = "";
     },
     {},
     2,
     "idxcheck-gate: could not tell: failed to connect database： TLS handshake with tcp 127.0.0.1:",
     "",
     true},
    // The statement log's trace of the refused statement is evidence: the
    // verdict stays alone on standard output.
    {"SnapshotRefused",
     [](GateRun& g) { g.UseDsn(GateRun::Dsn("max_join_size=1")); },
     {},
     2,
     "idxcheck-gate: could not tell: 查询索引信息失败:Error 1104 (42000): ",
     "\t\tFROM INFORMATION_SCHEMA.STATISTICS\n",
     true},
    {"NoFinalLineFeed",
     [](GateRun& g) { g.Write("index.yml", g.Reference().substr(0, g.Reference().size() - 1)); },
     {},
     1,
     "idxcheck-gate: drift: strict gate: index.yml is the live layout but for a final line feed missing, which the "
     "export does not write: at line 22",
     "index.yml line 22: the last line has no line feed\n"},
    {"ChangedColumnsAndCarriageReturns",
     [](GateRun& g) {
         std::string crlf;
         for (const char c : g.Reference()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
         g.Write("index.yml", crlf);
         ChangeUserTime(g);
     },
     {},
     1,
     kUserTimeChanged,
     ""},
    {"IndexMovedToAnotherTable",
     [](GateRun&) {
         GateRun::Sql("ALTER TABLE t_log DROP INDEX idx_created; ALTER TABLE t_user ADD INDEX idx_created (email)");
     },
     {},
     1,
     kStrictDrift + "2 lines only in index.yml, 1 only live; the first at line 4: \"  t_log:\" only in index.yml",
     "-  t_log:\n-    idx_created: created_at\n"},
    // Annotations: each finding at its line of index.yml; a line only live
    // where it would stand.
    {"AnnotatedMissingIndex",
     DropStatus,
     {"--github"},
     1,
     kStatusDropped,
     "::error file=index.yml,line=11::check gate: [ t_order ] 索引不存在： idx_status\n"},
    {"AnnotatedQuotedNames",
     [](GateRun&) {
         GateRun::Sql(
             "ALTER TABLE t_odd_names DROP INDEX `a: b`;"
             "ALTER TABLE `null` DROP INDEX idx_code, ADD INDEX idx_other (code)");
     },
     {"--github"},
     1,
     "idxcheck-gate: drift: check gate: 2 report lines, the first: [ null ] 索引不存在： idx_code",
     "::error file=index.yml,line=3::check gate: [ null ] 索引不存在： idx_code\n"
     "::error file=index.yml,line=7::check gate: [ t_odd_names ] 索引不存在： a: b\n"},
    {"AnnotatedCouldNotTell",
     [](GateRun& g) { g.Write("index.yml", "TABLE_INDEX:\n  t_log:\n\t\n    idx_created: created_at\n"); },
     {"--github"},
     2,
     "idxcheck-gate: could not tell: check gate: 无法解析YAML: yaml: line 3: found character that cannot start any "
     "token",
     "::error::idxcheck-gate: could not tell: check gate: 无法解析YAML: yaml: line 3: found character that cannot "
     "start any token\n"},
    {"AnnotatedChangedColumns",
     ChangeUserTime,
     {"--github=db/index.yml"},
     1,
     kUserTimeChanged,
     "::error file=db/index.yml,line=14::check gate: [ t_order ] 索引不相同:  status,user_id => created_at,user_id\n"},
    {"AnnotatedAddedIndex",
     AddIndex,
     {"--github"},
     1,
     kStrictDrift + "0 lines only in index.yml, 1 only live; the first at line 17: \"    idx_new: email\" only live",
     "::error file=index.yml,line=17::strict gate: 1 line only live, which would stand here; the first: \"    "
     "idx_new: email\"\n"},
    {"AnnotatedDroppedTableAndCarriageReturns",
     [](GateRun& g) {
         std::string crlf;
         for (const char c : g.Reference()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
         g.Write("index.yml", crlf);
         GateRun::Sql("DROP TABLE t_user");
     },
     {"--github"},
     1,
     kStrictDrift +
         "3 lines only in index.yml, 0 only live; the first at line 16: \"  t_user:\" only in index.yml; besides, "
         "CRLF line ends at line 1",
     "::error file=index.yml,line=1::strict gate: CRLF line ends, which the export does not write\n"
     "::error file=index.yml,line=16::strict gate: 3 lines only in index.yml from here; the first: \"  t_user:\"\n"},
    {"AnnotatedTableAfterTheLast",
     [](GateRun& g) {
         const std::string& r = g.Reference();
         g.Write("index.yml", r.substr(0, r.find("  订单明细:\n")));
     },
     {"--github"},
     1,
     kStrictDrift + "0 lines only in index.yml, 4 only live; the first at line 19: \"  订单明细:\" only live",
     "::error file=index.yml,line=18::strict gate: 4 lines only live, which would stand here; the first: \"  "
     "订单明细:\"\n"},
};

TEST_P(Verdict, OneLineAndItsExitStatus) {
    IDX_REQUIRE_TEST_SERVER();
    GateRun run;
    const GateCase& c = GetParam();
    c.Change(run);
    const std::string reference = run.Read("index.yml");
    const std::set<std::string> files = run.Files();

    const ProgramRun gate = run.Gate(c.Options);
    EXPECT_EQ(gate.Status, c.Status) << gate.Err;
    if (c.LineBegins) {
        EXPECT_EQ(gate.Out.rfind(c.Line, 0), 0u) << gate.Out;
        EXPECT_EQ(gate.Out.find('\n'), gate.Out.size() - 1) << gate.Out;
    } else {
        EXPECT_EQ(gate.Out, c.Line + "\n") << gate.Err;
    }
    EXPECT_NE(gate.Err.find(c.Evidence), std::string::npos) << gate.Err;
    // The gate changes nothing where it runs, and leaves nothing in TMPDIR.
    EXPECT_EQ(run.Read("index.yml"), reference);
    EXPECT_EQ(run.Files(), files);
}

INSTANTIATE_TEST_SUITE_P(Gate, Verdict, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.Name); });

// The gate logs in once: the server counts one connection for it (and one
// for the count's own query).
TEST(GateServer, LogsInOnce) {
    IDX_REQUIRE_TEST_SERVER();
    GateRun run;
    const auto connections = [] {
        const auto r = testsupport::RunAdminSql("SHOW GLOBAL STATUS LIKE 'Connections'");
        EXPECT_TRUE(r.Ok()) << r.Output;
        return std::stol(r.Output.substr(r.Output.find('\t') + 1));
    };
    const long before = connections();
    const ProgramRun gate = run.Gate({});
    EXPECT_EQ(gate.Out, kInLine + "\n") << gate.Err;
    EXPECT_EQ(connections() - before, 2);
}

TEST(GateCommandLine, UsageHelpAndVersion) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
    };
    const std::string usage = "usage: idxcheck-gate [--check-only] [--github[=PATH]] [--help] [--version]\n";
    const Case cases[] = {
        {{"--strict"}, 2, "", "idxcheck-gate: unknown option --strict\n" + usage},
        {{"--program", IDX_BINARY_PATH}, 2, "", "idxcheck-gate: unknown option --program\n" + usage},
        {{"index.yml"}, 2, "", "idxcheck-gate: unexpected argument index.yml\n" + usage},
        {{"--version"}, 0, std::string("idxcheck-gate ") + IDX_VERSION + "\n", ""},
    };
    testsupport::TempWorkDir work;
    for (const Case& c : cases) {
        const ProgramRun gate = testsupport::RunProgram(kGate, c.Args, work.Path());
        EXPECT_EQ(gate.Status, c.Status) << c.Args[0];
        EXPECT_EQ(gate.Out, c.Out) << c.Args[0];
        EXPECT_EQ(gate.Err, c.Err) << c.Args[0];
    }
    // The help is the usage line, what the gate does, its options and exit
    // statuses, on standard output.
    const ProgramRun help = testsupport::RunProgram(kGate, {"--help"}, work.Path());
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_EQ(help.Out.rfind(usage, 0), 0u) << help.Out;
    for (const char* part : {"--check-only", "--github[=PATH]", "0 in line, 1 drift, 2 could not tell"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
}

// A verdict that cannot be written in full is no verdict: status 2, and the
// reason on standard error. No server: the verdict is that app.yml is missing.
TEST(GateOutput, AVerdictNotWrittenIsStatusTwo) {
    struct Case {
        const char* Name;
        const char* Shell;  // how the shell starts the gate, "$0"
        testsupport::StdoutTo To;
        std::string Why;
    };
    const Case cases[] = {
        {"full", "exec \"$0\" >/dev/full", testsupport::StdoutTo::File,
         "(write standard output: No space left on device)"},
        {"closed", "exec \"$0\" >&-", testsupport::StdoutTo::File, "(standard output: Bad file descriptor)"},
        {"a pipe nobody reads", "exec \"$0\"", testsupport::StdoutTo::ClosedPipe,
         "(write standard output: Broken pipe)"},
    };
    testsupport::TempWorkDir work;
    const std::string verdict =
        "idxcheck-gate: could not tell: app.yml: 错误读取文件: open app.yml: No such file or directory\n";
    for (const Case& c : cases) {
        const ProgramRun gate = testsupport::RunProgram("/bin/sh", {"-c", c.Shell, kGate}, work.Path(), {}, c.To);
        EXPECT_EQ(gate.Status, 2) << c.Name;
        EXPECT_EQ(gate.Out, "") << c.Name;
        EXPECT_NE(gate.Err.find("idxcheck-gate: the verdict could not be written " + c.Why + ": " + verdict),
                  std::string::npos)
            << c.Name << ": " << gate.Err;
    }
    // The same run with an output that takes it.
    const ProgramRun gate = testsupport::RunProgram(kGate, {}, work.Path());
    EXPECT_EQ(gate.Status, 2);
    EXPECT_EQ(gate.Out, verdict);
}

// The time from a signal to the gate's end.
struct Interrupted {
    ProgramRun Run;
    std::chrono::milliseconds Took{0};
};
Interrupted SignalWhenReady(const testsupport::StartedProgram& started, int signal,
                            const std::function<bool()>& ready) {
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(ready());
    const auto start = std::chrono::steady_clock::now();
    ::kill(started.Pid, signal);
    Interrupted out;
    // Its end, seen without reaping it; one still running after 5 s is
    // killed, so that the test fails instead of hanging.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(started.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == started.Pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            ADD_FAILURE() << "still running 5 s after the signal";
            ::kill(started.Pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out.Run = testsupport::WaitProgram(started);
    return out;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While the server stalls after the snapshot statement, a signal ends the
// gate within a second with its verdict, the quit command sent.
TEST(GateInterrupt, StalledServerWithinASecond) {
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(signal);
        testsupport::TempWorkDir work;
        testsupport::FakeServer server;
        testsupport::UpToSnapshot(server).Delay(std::chrono::seconds(3)).ExpectQuit();
        testsupport::WriteAppYml(work.Path(), server.Dsn("readTimeout=30s"));
        testsupport::WriteFileBytes(work.Path() / "index.yml", "TABLE_INDEX:\n  t:\n    i: a\n");
        const auto started = testsupport::StartProgram(kGate, {}, work.Path());
        const Interrupted stopped = SignalWhenReady(started, signal, [&] { return server.Received(0).size() >= 4; });
        EXPECT_EQ(stopped.Run.Status, 2) << stopped.Run.Err;
        EXPECT_EQ(stopped.Run.Out, "idxcheck-gate: could not tell: interrupted\n");
        EXPECT_LT(stopped.Took, std::chrono::seconds(1));
        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Problems().empty()) << testing::PrintToString(server.Problems());
    }
}

// A run blocked outside the database's work, writing its evidence to a pipe
// that nobody reads (3000 report lines), still tells its verdict within a
// second of the signal.
TEST(GateInterrupt, BlockedOnItsEvidence) {
    testsupport::TempWorkDir work;
    testsupport::FakeServer server;
    std::vector<connstr::codec::TextRow> rows;
    std::string reference = "TABLE_INDEX:\n  t:\n";
    for (int i = 0; i < 3000; ++i) {
        rows.push_back({"t", "i" + std::to_string(i), "a"});
        reference += "    i" + std::to_string(i) + ": b\n";
    }
    testsupport::UpToSnapshot(server).SendResultSet(testsupport::Columns(testsupport::kSnapshotColumns), rows);
    testsupport::WriteAppYml(work.Path(), server.Dsn());
    testsupport::WriteFileBytes(work.Path() / "index.yml", reference);
    // Standard error is a pipe that the shell opened for reading and writing
    // and nobody reads: once it is full, a write waits.
    const auto started = testsupport::StartProgram(
        "/bin/sh", {"-c", "mkfifo err && exec 3<>err && exec \"$0\" 2>&3 3>&-", kGate}, work.Path());
    // Ready once the pipe holds what it can take (a reader opened here reads
    // nothing).
    int pipe = -1;
    const Interrupted stopped = SignalWhenReady(started, SIGTERM, [&] {
        if (pipe < 0) pipe = ::open((work.Path() / "err").c_str(), O_RDONLY | O_NONBLOCK);
        int held = 0;
        return pipe >= 0 && ::ioctl(pipe, FIONREAD, &held) == 0 && held >= 60000;
    });
    if (pipe >= 0) ::close(pipe);
    EXPECT_EQ(stopped.Run.Status, 2);
    EXPECT_EQ(stopped.Run.Out, "idxcheck-gate: could not tell: interrupted\n");
    EXPECT_LT(stopped.Took, std::chrono::milliseconds(1500));
}

// The same against the real server, whose reply to the snapshot statement
// is held back: the verdict within a second, and the server counts no
// aborted client (the quit command reached it).
TEST(GateInterrupt, HeldRealServerWithinASecond) {
    IDX_REQUIRE_TEST_SERVER();
    const testsupport::TestServer& server = testsupport::GetTestServer();
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(signal);
        GateRun run;
        const std::string aborted = testsupport::GlobalStatus("Aborted_clients");
        {
            testsupport::HoldingRelay relay(server.Port, std::string(idx::IndexQuery.substr(0, 40)));
            run.UseDsn(server.Admin.User + ":" + server.Admin.Password +
                       "@tcp(127.0.0.1:" + std::to_string(relay.Port()) + ")/qan_fat?readTimeout=30s");
            const auto started = testsupport::StartProgram(kGate, {}, run.Dir());
            const Interrupted stopped = SignalWhenReady(started, signal, [&] { return relay.Held() > 0; });
            EXPECT_EQ(stopped.Run.Status, 2) << stopped.Run.Err;
            EXPECT_EQ(stopped.Run.Out, "idxcheck-gate: could not tell: interrupted\n");
            EXPECT_LT(stopped.Took, std::chrono::seconds(1));
        }
        // The server counts the session's end once it is gone.
        EXPECT_TRUE(testsupport::NoSessionOf(server.Admin.User));
        EXPECT_EQ(testsupport::GlobalStatus("Aborted_clients"), aborted);
    }
}

}  // namespace
