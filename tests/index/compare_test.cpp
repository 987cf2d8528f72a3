#include "index/compare.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "index/index_file.h"
#include "support/capture_output.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"

namespace {

using Reference = testsupport::Tables;

std::string Compare(const std::vector<idx::IndexInfo>& snapshot, const Reference& reference) {
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    idx::CompareIndexes(testsupport::LiveIndexesOf(snapshot),
                        idx::TableIndexConfig{testsupport::MakeTextMapMap(reference)});
    return out.Stop();
}

TEST(CompareIndexes, ReportLines) {
    struct Case {
        const char* Name;
        std::vector<idx::IndexInfo> Live;
        Reference File;
        std::string Want;
    };
    const std::vector<idx::IndexInfo> orders = {{"orders", "idx_time", "created_at,id"}, {"orders", "idx_x", "x"}};
    const Case cases[] = {
        {"empty reference", orders, {}, ""},
        {"missing index", orders, {{"orders", {{"idx_user", "user_id"}}}}, "[ orders ] 索引不存在： idx_user\n"},
        {"differing columns",
         orders,
         {{"orders", {{"idx_time", "created_at"}}}},
         "[ orders ] 索引不相同:  created_at,id => created_at\n"},
        {"equal", orders, {{"orders", {{"idx_time", "created_at,id"}}}}, ""},
        {"table not live", orders, {{"gone", {{"a", "b"}}}}, ""},
        {"table without indexes", orders, {{"orders", {}}}, ""},
        {"empty reference column list", orders, {{"orders", {{"idx_x", ""}}}}, "[ orders ] 索引不相同:  x => \n"},
        {"letter case differs", orders, {{"orders", {{"IDX_X", "x"}}}}, "[ orders ] 索引不存在： IDX_X\n"},
        {"other column order",
         orders,
         {{"orders", {{"idx_time", "id,created_at"}}}},
         "[ orders ] 索引不相同:  created_at,id => id,created_at\n"},
        {"blank after comma differs",
         orders,
         {{"orders", {{"idx_time", "created_at, id"}}}},
         "[ orders ] 索引不相同:  created_at,id => created_at, id\n"},
        {"later live entry counts", {{"t", "i", "a"}, {"t", "i", "b"}}, {{"t", {{"i", "b"}}}}, ""},
        {"live extras not reported", orders, {{"orders", {{"idx_x", "x"}}}, {"other", {}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Compare(c.Live, c.File), c.Want);
    }
}

TEST(CompareIndexes, LinesOfOneTableStayTogether) {
    const std::vector<idx::IndexInfo> live = {
        {"a", "keep", "x"}, {"a", "diff", "x"}, {"b", "diff", "y"}, {"c", "keep", "z"}};
    const Reference reference = {
        {"a", {{"gone", "q"}, {"diff", "z"}, {"keep", "x"}}},
        {"b", {{"diff", "w"}, {"gone", "q"}}},
        {"c", {{"keep", "z"}}},
    };
    const std::string out = Compare(live, reference);
    std::vector<std::string> tables;
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        tables.push_back(line.substr(2, line.find(' ', 2) - 2));
        pos = end + 1;
    }
    ASSERT_EQ(tables.size(), 4u) << out;
    EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()) || std::is_sorted(tables.rbegin(), tables.rend())) << out;
    EXPECT_NE(out.find("[ a ] 索引不存在： gone\n"), std::string::npos);
    EXPECT_NE(out.find("[ a ] 索引不相同:  x => z\n"), std::string::npos);
    EXPECT_NE(out.find("[ b ] 索引不相同:  y => w\n"), std::string::npos);
    EXPECT_NE(out.find("[ b ] 索引不存在： gone\n"), std::string::npos);
}

// A file edited by hand: tables and indexes out of byte order, tables the
// server lacks among them. The lines follow the file's order; after the
// first table name out of order the live tables are searched, not walked,
// and every table after it is still found, before or after that name.
TEST(CompareIndexes, HandEditedFileOutOfOrder) {
    const std::vector<idx::IndexInfo> live = {
        {"t_a", "i", "1"}, {"t_b", "i", "1"}, {"t_b", "j", "2"}, {"t_c", "i", "1"},
        {"t_d", "i", "1"}, {"t_e", "i", "1"}, {"t_f", "i", "1"},
    };
    const std::string file =
        "TABLE_INDEX:\n"
        "  t_b:\n"    // in order
        "    k: 3\n"  // missing
        "    j: 9\n"  // differs, before i
        "    i: 1\n"
        "  t_d:\n"  // in order, t_c skipped
        "    i: 2\n"
        "  t_gone:\n"  // not live, in order
        "    i: 1\n"
        "  t_a:\n"  // the first name out of order
        "    x: 1\n"
        "  t_0:\n"  // not live, before every live table
        "    i: 1\n"
        "  t_f:\n"  // after the last name looked up in order
        "    z: 1\n"
        "    i: 0\n"
        "  t_c:\n"  // between names already looked up
        "    i: 5\n"
        "  t_zz:\n"  // not live, after every live table
        "    i: 1\n";
    idx::TableIndexConfig reference;
    ASSERT_TRUE(idx::DecodeIndexFile(file, reference).ok());
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    idx::CompareIndexes(testsupport::LiveIndexesOf(live), reference);
    EXPECT_EQ(out.Stop(),
              "[ t_b ] 索引不存在： k\n"
              "[ t_b ] 索引不相同:  2 => 9\n"
              "[ t_d ] 索引不相同:  1 => 2\n"
              "[ t_a ] 索引不存在： x\n"
              "[ t_f ] 索引不存在： z\n"
              "[ t_f ] 索引不相同:  1 => 0\n"
              "[ t_c ] 索引不相同:  1 => 5\n");
}

}  // namespace
