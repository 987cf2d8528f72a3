// The compact map of maps: going over it in the order added, staging,
// publishing (a name published again replaces the earlier table), taking
// back, and texts kept by their place in the input.
#include "util/yaml/text_map_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/std_tables.h"

namespace {

using testsupport::AsTables;
using testsupport::Tables;
using util::yaml::InputRef;
using util::yaml::TextMapMap;
const InputRef kCopy;

// Stages and publishes one table per name, with entries key=value.
void Add(TextMapMap& map, const Tables& tables) {
    const std::size_t from = map.StagedTables();
    for (const auto& [name, entries] : tables) {
        map.StageTable(name, kCopy);
        for (const auto& [key, value] : entries) map.StageEntry(key, kCopy, value, kCopy);
    }
    map.Publish(from, map.StagedTables());
}

// The map as "name{key=value,...}" per table, in the order gone over.
std::string Listing(const TextMapMap& map) {
    std::string out;
    for (const auto& [name, inner] : map) {
        out += std::string(name) + "{";
        for (const auto& [key, value] : inner) out += std::string(key) + "=" + std::string(value) + ",";
        out += "}";
    }
    return out;
}

TEST(TextMapMap, GoesOverTablesAndEntriesInTheOrderAdded) {
    TextMapMap map;
    map.StageTable("u", kCopy);
    map.StageEntry("b", kCopy, "2", kCopy);
    map.StageEntry("a", kCopy, "", kCopy);
    map.StageTable("订单", kCopy);
    map.StageEntry("索引", kCopy, "数量", kCopy);
    map.StageTable("t", kCopy);
    map.Publish(0, map.StagedTables());
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(Listing(map), "u{b=2,a=,}订单{索引=数量,}t{}");
    const TextMapMap copy = map;
    EXPECT_EQ(Listing(copy), Listing(map));
}

TEST(TextMapMap, PublishingReplacesTablesOfTheSameName) {
    TextMapMap map;
    Add(map, {{"t", {{"i", "1"}}}, {"u", {{"i", "2"}}}});
    Add(map, {{"t", {{"j", "3"}}}, {"v", {}}});
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(AsTables(map), (Tables{{"t", {{"j", "3"}}}, {"u", {{"i", "2"}}}, {"v", {}}}));
    map.HideAll();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(Listing(map), "");
    Add(map, {{"w", {}}});
    Add(map, {{"w", {{"k", "4"}}}});
    EXPECT_EQ(Listing(map), "w{k=4,}");
}

TEST(TextMapMap, TakeBackDropsWhatWasStagedSince) {
    TextMapMap map = testsupport::MakeTextMapMap({{"t", {{"i", "1"}}}});
    const TextMapMap::Mark mark = map.Staged();
    map.StageTable("u", kCopy);
    map.StageEntry("k", kCopy, "v", kCopy);
    map.TakeBack(mark);
    map.StageTable("w", kCopy);
    map.Publish(mark.Tables, map.StagedTables());
    EXPECT_EQ(AsTables(map), (Tables{{"t", {{"i", "1"}}}, {"w", {}}}));
}

TEST(TextMapMap, TextsInTheKeptInput) {
    auto input = std::make_shared<const std::string>("t: {i: cols}");
    TextMapMap map;
    map.TakePlacesIn(input);
    map.StageTable("t", InputRef::At(0));
    map.StageEntry("i", InputRef::At(4), "cols", InputRef::At(7));
    map.StageEntry("k", kCopy, "copied", kCopy);
    // A second input is not kept: its texts are copied, not looked up in the first.
    map.TakePlacesIn(std::make_shared<const std::string>("u: {j: x}"));
    map.StageTable("u", InputRef::At(0));
    map.StageEntry("j", InputRef::At(4), "x", InputRef::At(7));
    map.Publish(0, 2);
    input.reset();  // the map keeps it
    EXPECT_EQ(AsTables(map), (Tables{{"t", {{"i", "cols"}, {"k", "copied"}}}, {"u", {{"j", "x"}}}}));
}

}  // namespace
