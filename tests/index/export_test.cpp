#include "index/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/snapshot_rows.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalTimeT;
using testsupport::SetModified;

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

idx::IndexInfo Entry(std::string_view t, std::string_view i, std::string_view c) { return idx::IndexInfo{t, i, c}; }

// Runs the export, which must fail; gives its failure's text and what it
// logged on the way.
struct FailedExport {
    std::string Message;
    std::string Log;
};
FailedExport ExportThatFails(const idx::LiveIndexes& live) {
    testsupport::CaptureOutput stderrText;
    const util::Status exported = idx::ExportIndexes(live);
    std::string log = stderrText.Stop();
    EXPECT_FALSE(exported.ok());
    return {exported ? std::string() : exported.error().Message, std::move(log)};
}

TEST(BackupName, LocalTimeZeroPadded) {
    EXPECT_EQ(idx::BackupName(LocalTimeT(2023, 3, 5, 9, 7, 2)), "index.yml_20230305_090702");
    EXPECT_EQ(idx::BackupName(LocalTimeT(1999, 12, 31, 23, 59, 59)), "index.yml_19991231_235959");
}

TEST(IndexFileLines, HeadTablesAndIndexesInSnapshotOrder) {
    const idx::LiveIndexes live = testsupport::LiveIndexesOf({
        Entry("t_order", "idx_user", "user_id"),
        Entry("t_item", "uk_sku", "sku"),
        Entry("t_order", "idx_b", "b,a"),
        Entry("t_order", "idx_a", "a"),
    });
    std::string file;
    for (const std::string& line : idx::IndexFileLines(live)) file += line;
    EXPECT_EQ(file,
              "TABLE_INDEX:\n"
              "  t_item:\n"
              "    uk_sku: sku\n"
              "  t_order:\n"
              "    idx_user: user_id\n"
              "    idx_b: b,a\n"
              "    idx_a: a\n");
}

// Two exports of one layout are the same file: the tables come in byte order
// of their names (capitals before small letters, a name before its
// extensions, non-ASCII last), in whichever order the server sends them, and
// each table's indexes in the order of its rows.
TEST(IndexFileLines, TablesInByteOrderOfTheirNamesWhateverTheRowOrder) {
    std::vector<std::vector<idx::IndexInfo>> tables = {
        {Entry("t", "k", "a")},   {Entry("t_a", "idx_b", "b"), Entry("t_a", "idx_a", "a")},
        {Entry("T_b", "k", "a")}, {Entry("订单", "索引", "编号")},
        {Entry("Z", "k", "a,b")},
    };
    const std::string expected =
        "TABLE_INDEX:\n"
        "  T_b:\n"
        "    k: a\n"
        "  Z:\n"
        "    k: a,b\n"
        "  t:\n"
        "    k: a\n"
        "  t_a:\n"
        "    idx_b: b\n"
        "    idx_a: a\n"
        "  订单:\n"
        "    索引: 编号\n";
    std::sort(tables.begin(), tables.end(),
              [](const auto& a, const auto& b) { return a[0].TableName < b[0].TableName; });
    int orders = 0;
    do {
        std::vector<idx::IndexInfo> rows;
        for (const auto& table : tables) rows.insert(rows.end(), table.begin(), table.end());
        std::string file;
        for (const std::string& line : idx::IndexFileLines(testsupport::LiveIndexesOf(rows))) file += line;
        ASSERT_EQ(file, expected) << "row order " << orders;
        ++orders;
    } while (std::next_permutation(tables.begin(), tables.end(),
                                   [](const auto& a, const auto& b) { return a[0].TableName < b[0].TableName; }));
    EXPECT_EQ(orders, 120);
}

TEST(IndexFileLines, EmptySnapshotIsTheHeadAlone) {
    EXPECT_EQ(idx::IndexFileLines({}), std::vector<std::string>{"TABLE_INDEX:\n"});
}

TEST(IndexFileLines, KeysPastYamlsImplicitLimitAreWrittenExplicitly) {
    // YAML reads "key: value" only for a key of at most 1,024 characters as
    // written, quotes and escapes included; counted in characters, not bytes.
    const std::string e = "\xc3\xa9";  // é, two bytes
    const auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* Name;
        std::string Key;
        std::string Table;  // the lines of a table with that name
        std::string Index;  // ... of an index with that name and the column list "a,b"
    };
    const std::string k1024(1024, 'k'), k1025(1025, 'k');
    const Case cases[] = {
        {"1,024 characters", k1024, "  " + k1024 + ":\n", "    " + k1024 + ": a,b\n"},
        {"1,025 characters", k1025, "  ? " + k1025 + "\n  :\n", "    ? " + k1025 + "\n    : a,b\n"},
        {"1,024 two-byte characters", repeat(e, 1024), "  " + repeat(e, 1024) + ":\n",
         "    " + repeat(e, 1024) + ": a,b\n"},
        {"1,025 two-byte characters", repeat(e, 1025), "  ? " + repeat(e, 1025) + "\n  :\n",
         "    ? " + repeat(e, 1025) + "\n    : a,b\n"},
        {"quotes take it past the limit", " " + std::string(1022, 'k'),
         "  ? \" " + std::string(1022, 'k') + "\"\n  :\n", "    ? \" " + std::string(1022, 'k') + "\"\n    : a,b\n"},
        {"a final colon is quoted after '?'", std::string(1030, 'k') + ":",
         "  ? \"" + std::string(1030, 'k') + ":\"\n  :\n", "    ? \"" + std::string(1030, 'k') + ":\"\n    : a,b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> lines =
            idx::IndexFileLines(testsupport::LiveIndexesOf({Entry(c.Key, c.Key, "a,b")}));
        std::string file;
        for (const std::string& line : lines) file += line;
        EXPECT_EQ(file, "TABLE_INDEX:\n" + c.Table + c.Index);
        for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per entry";
    }
}

class ExportInDir : public ::testing::Test {
protected:
    testsupport::TempWorkDir dir_;
};

TEST_F(ExportInDir, WithoutOldFileMakesNoBackup) {
    ASSERT_TRUE(idx::ExportIndexes(testsupport::LiveIndexesOf({Entry("t", "i", "a,b")})).ok());
    EXPECT_EQ(ReadAll("index.yml"), "TABLE_INDEX:\n  t:\n    i: a,b\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(ExportInDir, OldFileMovedAsideUnderItsModificationTime) {
    std::ofstream("index.yml", std::ios::binary) << "old\n";
    SetModified("index.yml", LocalTimeT(2023, 3, 5, 9, 7, 2));
    std::ofstream("index.yml_20230305_090702", std::ios::binary) << "older backup\n";

    ASSERT_TRUE(idx::ExportIndexes({}).ok());
    EXPECT_EQ(ReadAll("index.yml_20230305_090702"), "old\n");
    EXPECT_EQ(ReadAll("index.yml"), "TABLE_INDEX:\n");
}

// The command driver writes the failure as its fatal line and ends the run
// (tests/integration/command_test.cpp runs the program on both failures).
TEST_F(ExportInDir, OldFileThatCannotBeMovedFailsTheExportAndIsKept) {
    std::ofstream("index.yml", std::ios::binary) << "old\n";
    SetModified("index.yml", LocalTimeT(2023, 3, 5, 9, 7, 2));
    // A non-empty directory under the backup name makes the rename fail.
    fs::create_directory("index.yml_20230305_090702");
    std::ofstream("index.yml_20230305_090702/keep") << "x";

    const FailedExport failed = ExportThatFails(testsupport::LiveIndexesOf({Entry("t", "i", "a")}));
    EXPECT_TRUE(std::regex_match(failed.Message,
                                 std::regex("备份index.yml失败:rename index.yml index.yml_20230305_090702: .+")))
        << failed.Message;
    EXPECT_EQ(failed.Log, "");
    EXPECT_EQ(ReadAll("index.yml"), "old\n");
}

TEST_F(ExportInDir, LinesThatCannotBeWrittenFailTheExport) {
#ifdef _WIN32
    GTEST_SKIP() << "the lines fail here through a dangling symbolic link, and creating one on Windows "
                    "needs a privilege (or developer mode) that a test run cannot count on";
#else
    // A dangling link: nothing exists to move aside, and no line can be written.
    fs::create_symlink("missing-dir/index.yml", "index.yml");
    const FailedExport failed = ExportThatFails(testsupport::LiveIndexesOf({Entry("t", "i", "a")}));
    EXPECT_EQ(failed.Message, "导出index.yml失败:3 of 3 lines could not be written");
    EXPECT_TRUE(
        std::regex_match(failed.Log, std::regex("([0-9/]{10} [0-9:]{8} 打开文件错误: open index.yml: [^\n]+\n){3}")))
        << failed.Log;
#endif
}

}  // namespace
