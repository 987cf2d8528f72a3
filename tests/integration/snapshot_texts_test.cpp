// The snapshot's texts on the real servers: a column list that the server
// cuts at group_concat_max_len ends the run before index.yml is touched, and
// the remedy that the fatal line names mends it; names that come in latin1
// are read as the server means latin1, so that an export and a check over a
// dsn with charset=latin1 agree, and agree with one over utf8mb4.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/program_work_dir.h"
#include "support/run_program.h"
#include "support/test_server.h"
#include "util/charset.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

// The schema qan_fat emptied, and app.yml naming it.
class Names : public testsupport::ProgramWorkDir {
public:
    Names() {
        const auto made = testsupport::RecreateSchema("qan_fat");
        EXPECT_TRUE(made.Ok()) << made.Output;
        UseParams("");
    }
    // The dsn's parameters from now on.
    void UseParams(const std::string& params) const {
        UseDsn(testsupport::TestDsn(testsupport::GetTestServer(), testsupport::TestRole::Admin,
                                    testsupport::TestTransport::Tcp, "qan_fat", params));
    }
    void Write(const std::string& text) const { testsupport::WriteFileBytes(Path("index.yml"), text); }
    std::string IndexFile() const { return testsupport::ReadFileBytes(Path("index.yml")); }
    std::size_t FileCount() const {
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(Dir())) files += e.path().filename() != "app.yml";
        return files;
    }
};

// One value of the server, through the stock client.
std::string AdminValue(const std::string& sql) {
    const auto r = testsupport::RunAdminSql(sql);
    EXPECT_TRUE(r.Ok()) << r.Output;
    std::string value = r.Output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// MySQL's group_concat_max_len is 1,024 by default; MariaDB's is 1 MiB, so
// there the global value is lowered to MySQL's for new sessions and set back
// at the end.
class MySqlGroupConcatLimit {
public:
    MySqlGroupConcatLimit() {
        if (!testsupport::GetTestServer().IsMySql()) {
            saved_ = AdminValue("SELECT @@GLOBAL.group_concat_max_len");
            Set("1024");
        }
        EXPECT_EQ(AdminValue("SELECT @@GLOBAL.group_concat_max_len"), "1024");
    }
    ~MySqlGroupConcatLimit() {
        if (!saved_.empty()) Set(saved_);
    }

private:
    static void Set(const std::string& value) {
        const auto r = testsupport::RunAdminSql("SET GLOBAL group_concat_max_len = " + value);
        EXPECT_TRUE(r.Ok()) << r.Output;
    }
    std::string saved_;
};

// 16 columns of 64 characters, the most an index holds on MySQL: a column
// list of 16 * 64 + 15 = 1,039 bytes.
std::string LongName(int i) { return "c" + std::to_string(10 + i) + std::string(61, 'x'); }

TEST(CutColumnList, EndsTheRunAndTheDsnParameterMendsIt) {
    IDX_REQUIRE_TEST_SERVER();
    const MySqlGroupConcatLimit limit;
    std::string columns, list;
    for (int i = 0; i < 16; ++i) {
        columns += ", `" + LongName(i) + "` INT";
        list += (i ? "," : "") + LongName(i);
    }
    ASSERT_EQ(list.size(), 1039u);
    std::string keyColumns = list;
    for (std::size_t at = 0; (at = keyColumns.find(',', at)) != std::string::npos; at += 3) {
        keyColumns.replace(at, 1, "`,`");
    }

    const Names names;
    Names::Sql("CREATE TABLE t (id INT PRIMARY KEY" + columns + ", KEY k_all (`" + keyColumns + "`), KEY k_one (`" +
               LongName(0) + "`))");
    const std::string reference = "TABLE_INDEX:\n  t:\n    k_one: " + LongName(0) + "\n";
    // MariaDB 11 names the function in lower case.
    const std::regex fatal(
        "[0-9/]{10} [0-9:]{8} 查询索引信息失败:GROUP_CONCAT cut 1 column list at group_concat_max_len \\(server "
        "warning 1260: Row [0-9]+ was cut by (GROUP_CONCAT|group_concat)\\(\\); the longest list: table \"t\", index "
        "\"k_all\", "
        "1024 bytes\\): add group_concat_max_len=1048576 to the dsn\n");
    for (const char* command : {"export", "check"}) {
        SCOPED_TRACE(command);
        names.Write(reference);
        const ProgramRun run = names.Run({command});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(std::regex_match(run.Err, fatal)) << run.Err;
        EXPECT_EQ(names.IndexFile(), reference);
        EXPECT_EQ(names.FileCount(), 1u);
    }

    // The remedy: the whole list, exported and checked.
    names.UseParams("group_concat_max_len=1048576");
    const ProgramRun exported = names.Run({"export"});
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(exported.Out + exported.Err, "");
    EXPECT_EQ(names.IndexFile(), "TABLE_INDEX:\n  t:\n    k_all: " + list + "\n    k_one: " + LongName(0) + "\n");
    const ProgramRun checked = names.Run();
    EXPECT_EQ(checked.Status, 0);
    EXPECT_EQ(checked.Out + checked.Err, "");
}

// Names with ä, ß and € (0xE4, 0xDF and 0x80 in latin1) in a table, an index
// and a column.
TEST(Latin1Names, ExportAndCheckAgreeInUtf8) {
    IDX_REQUIRE_TEST_SERVER();
    const Names names;
    Names::Sql(
        "CREATE TABLE `tä` (id INT PRIMARY KEY, `cß` INT, `c€` INT, d INT, KEY `iä€` (`cß`, `c€`), KEY k (d));"
        "CREATE TABLE `t€` (id INT PRIMARY KEY, a INT, KEY `kß` (a))");
    const std::string layout = "TABLE_INDEX:\n  tä:\n    iä€: cß,c€\n    k: d\n  t€:\n    kß: a\n";
    ASSERT_EQ(names.Run({"export"}).Status, 0);
    ASSERT_EQ(names.IndexFile(), layout);

    names.UseParams("charset=latin1");
    const ProgramRun exported = names.Run({"export"});
    EXPECT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(exported.Out + exported.Err, "");
    EXPECT_EQ(names.IndexFile(), layout);
    EXPECT_TRUE(util::IsUtf8(names.IndexFile()));

    // The check finds the tables live: an index that the reference adds is
    // reported, one that the server dropped too.
    names.Write("TABLE_INDEX:\n  tä:\n    iä€: cß,c€\n    k: d\n    jß: d\n  t€:\n    kß: a\n");
    Names::Sql("ALTER TABLE `t€` DROP KEY `kß`, ADD KEY `kß2` (a)");
    const ProgramRun checked = names.Run();
    EXPECT_EQ(checked.Status, 0);
    EXPECT_EQ(checked.Err, "");
    EXPECT_EQ(checked.Out, "[ tä ] 索引不存在： jß\n[ t€ ] 索引不存在： kß\n");
}

// Every latin1 byte reads as the server itself converts it to utf8mb4.
TEST(Latin1Names, EveryByteAsTheServerConvertsIt) {
    IDX_REQUIRE_TEST_SERVER();
    std::string all, hex;
    for (unsigned byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
        const char* digits = "0123456789ABCDEF";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    std::string converted;
    ASSERT_EQ(util::ToUtf8(all, util::Charset::Latin1, converted), util::Utf8Form::Converted);
    std::string convertedHex;
    for (const char c : converted) {
        const auto byte = static_cast<unsigned char>(c);
        const char* digits = "0123456789ABCDEF";
        convertedHex += digits[byte >> 4];
        convertedHex += digits[byte & 15];
    }
    EXPECT_EQ(AdminValue("SELECT HEX(CONVERT(_latin1 X'" + hex + "' USING utf8mb4))"), convertedHex);
}

}  // namespace
