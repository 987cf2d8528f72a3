// The live layout built from rows that come apart, and the comparison over
// long live tables (looked up by hash) and references of many other tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/compare.h"
#include "support/capture_output.h"

namespace {

std::string Compare(const std::vector<idx::IndexInfo>& snapshot, const idx::TableIndexConfig& reference) {
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    idx::CompareIndexes(idx::BuildLiveIndexes(snapshot), reference);
    return out.Stop();
}

TEST(BuildLiveIndexes, RowsOfATableThatComeApartKeepTheirOrder) {
    const idx::LiveIndexes live = idx::BuildLiveIndexes({{"t", "a", "1"}, {"u", "b", "2"}, {"t", "c", "3"}, {"t", "a", "4"}});
    ASSERT_EQ(live.size(), 2u);
    const std::vector<idx::IndexInfo>& t = live.at("t");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].IndexName + t[0].Columns + t[1].IndexName + t[1].Columns + t[2].IndexName + t[2].Columns, "a1c3a4");
    EXPECT_EQ(t[0].TableName, "t");
    EXPECT_EQ(live.at("u").at(0).Columns, "2");
}

TEST(CompareIndexes, LongLiveTable) {
    // More indexes than a scan covers: looked up by name, the later of two
    // entries of one name still counts.
    std::vector<idx::IndexInfo> live;
    for (int i = 0; i < 40; ++i) live.push_back({"t", "i" + std::to_string(i), "c" + std::to_string(i)});
    live.push_back({"t", "i7", "later"});
    const idx::TableIndexConfig reference{{{"t", {{"i3", "c3"}, {"i7", "later"}, {"i9", "x"}, {"gone", "c"}}}}};
    const std::string out = Compare(live, reference);
    EXPECT_NE(out.find("[ t ] 索引不相同:  c9 => x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ t ] 索引不存在： gone\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST(CompareIndexes, ManyReferenceTablesFewLive) {
    util::yaml::TextMapMap::StdMap tables;
    for (int i = 0; i < 3000; ++i) tables["gone" + std::to_string(i)] = {{"i", "c"}};
    tables["t"] = {{"i", "c"}, {"j", "d"}};
    EXPECT_EQ(Compare({{"t", "i", "c"}, {"u", "i", "c"}}, idx::TableIndexConfig{tables}), "[ t ] 索引不存在： j\n");
    EXPECT_EQ(Compare({}, idx::TableIndexConfig{tables}), "");
}

}  // namespace
