// The live layout built from rows that come apart, and the comparison over
// long live tables (looked up by hash) and references of many other tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "index/compare.h"
#include "support/capture_output.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"

namespace {

std::string Compare(const std::vector<idx::IndexInfo>& snapshot, const idx::TableIndexConfig& reference) {
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    idx::CompareIndexes(testsupport::LiveIndexesOf(snapshot), reference);
    return out.Stop();
}

// The tables in name order, each with its entries in row order, as
// "table:index=columns,..." lines.
std::string Listed(const idx::LiveIndexes& live) {
    std::string out;
    for (const auto& [table, entries] : live) {
        out.append(table).append(":");
        for (const idx::IndexInfo& e : entries)
            out.append(e.IndexName).append("=").append(e.Columns).append(e.TableName == table ? "," : "?,");
        out += "\n";
    }
    return out;
}

TEST(BuildLiveIndexes, Grouping) {
    struct Case {
        const char* Name;
        std::vector<idx::IndexInfo> Rows;
        std::string Want;
    };
    const Case cases[] = {
        {"rows together, names in order", {{"a", "i", "1"}, {"a", "j", "2"}, {"b", "i", "3"}}, "a:i=1,j=2,\nb:i=3,\n"},
        {"tables out of byte order", {{"u", "i", "1"}, {"t", "i", "2"}, {"t", "j", "3"}}, "t:i=2,j=3,\nu:i=1,\n"},
        {"rows of a table apart keep their order",
         {{"t", "a", "1"}, {"u", "b", "2"}, {"t", "c", "3"}, {"t", "a", "4"}, {"s", "x", "5"}},
         "s:x=5,\nt:a=1,c=3,a=4,\nu:b=2,\n"},
        {"no rows", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const idx::LiveIndexes live = testsupport::LiveIndexesOf(c.Rows);
        EXPECT_EQ(Listed(live), c.Want);
        for (const auto& [table, entries] : live) {
            const auto found = live.find(table);
            ASSERT_NE(found, live.end());
            EXPECT_EQ((*found).Entries.data(), entries.data());
        }
        EXPECT_EQ(live.find("none"), live.end());
    }
}

TEST(BuildLiveIndexes, RunsAcrossBlocks) {
    // Tables of one entry up to the end of the snapshot's first block, then
    // a table whose run crosses into the next block, a table longer than a
    // block, and a table whose rows come apart across blocks: each reads as
    // its rows, in row order.
    idx::Snapshot snapshot;
    std::string want;
    std::map<std::string, std::string> tables;  // the expected listing, by name
    const auto expect = [&](const std::string& table, const std::string& index) {
        testsupport::AppendCopy(snapshot, {table, index, index + "_c"});
        tables[table] += index + "=" + index + "_c,";
    };
    for (std::size_t i = 0; i + 2 < idx::Snapshot::kEntriesPerBlock; ++i) expect("one" + std::to_string(i), "i");
    expect("apart", "a1");
    for (int i = 0; i < 5; ++i) expect("crossing", "c" + std::to_string(i));
    for (std::size_t i = 0; i < 3 * idx::Snapshot::kEntriesPerBlock; ++i) expect("long", "l" + std::to_string(i));
    expect("apart", "a2");
    for (const auto& [table, entries] : tables) want += table + ":" + entries + "\n";
    EXPECT_EQ(snapshot.size(), 4 * idx::Snapshot::kEntriesPerBlock + 5);

    const idx::LiveIndexes live = idx::BuildLiveIndexes(std::move(snapshot));
    EXPECT_EQ(Listed(live), want);
    EXPECT_EQ((*live.find("long")).Entries.size(), 3 * idx::Snapshot::kEntriesPerBlock);
}

TEST(CompareIndexes, LongLiveTable) {
    // More indexes than a scan covers: looked up by name, the later of two
    // entries of one name still counts.
    std::vector<idx::IndexInfo> live;
    std::deque<std::string> names;  // the texts the entries show
    for (int i = 0; i < 40; ++i) {
        live.push_back({"t", names.emplace_back("i" + std::to_string(i)), names.emplace_back("c" + std::to_string(i))});
    }
    live.push_back({"t", "i7", "later"});
    const idx::TableIndexConfig reference{
        testsupport::MakeTextMapMap({{"t", {{"i3", "c3"}, {"i7", "later"}, {"i9", "x"}, {"gone", "c"}}}})};
    const std::string out = Compare(live, reference);
    EXPECT_NE(out.find("[ t ] 索引不相同:  c9 => x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[ t ] 索引不存在： gone\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST(CompareIndexes, ManyReferenceTablesFewLive) {
    testsupport::Tables tables;
    for (int i = 0; i < 3000; ++i) tables["gone" + std::to_string(i)] = {{"i", "c"}};
    tables["t"] = {{"i", "c"}, {"j", "d"}};
    const idx::TableIndexConfig reference{testsupport::MakeTextMapMap(tables)};
    EXPECT_EQ(Compare({{"t", "i", "c"}, {"u", "i", "c"}}, reference), "[ t ] 索引不存在： j\n");
    EXPECT_EQ(Compare({}, reference), "");
}

}  // namespace
