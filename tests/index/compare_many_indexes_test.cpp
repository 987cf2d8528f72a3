// The comparison of tables with more live indexes than are searched one by
// one (past 16 they are looked up by name): each table is looked up among
// its own indexes only, and of two live entries with one name the later
// counts there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "index/compare.h"
#include "index/index_file.h"
#include "support/capture_output.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"

namespace {

// `count` indexes i0, i1... of columns c0, c1..., their texts kept in `names`.
void AddIndexes(std::vector<idx::IndexInfo>& live, std::deque<std::string>& names, std::string_view table, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string& index = names.emplace_back("i" + std::to_string(i));
        const std::string& columns = names.emplace_back("c" + std::to_string(i));
        live.push_back({table, index, columns});
    }
}

TEST(CompareManyIndexes, EachTableAmongItsOwnIndexes) {
    std::vector<idx::IndexInfo> live;
    std::deque<std::string> names;
    AddIndexes(live, names, "t1", 20);
    live.push_back({"t1", "only_t1", "a"});
    AddIndexes(live, names, "t2", 20);
    live.push_back({"t2", "i3", "later"});  // two live entries named i3: the later counts
    const testsupport::Tables reference = {
        {"t1", {{"i0", "c0"}, {"i19", "c19"}, {"only_t1", "a"}}},
        {"t2", {{"only_t1", "a"}, {"i3", "c3"}, {"i19", "x"}}},
    };
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    idx::CompareIndexes(testsupport::LiveIndexesOf(live),
                        idx::TableIndexConfig{testsupport::MakeTextMapMap(reference)});
    const std::string lines = out.Stop();
    EXPECT_NE(lines.find("[ t2 ] 索引不存在： only_t1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[ t2 ] 索引不相同:  later => c3\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[ t2 ] 索引不相同:  c19 => x\n"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

}  // namespace
