// The compact map of maps: staging, publishing (a name published again
// replaces the earlier table), taking back, and reading it as a std::map.
#include "util/yaml/text_map_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using util::yaml::TextMapMap;
using StdMap = TextMapMap::StdMap;
using util::yaml::InputRef;
const InputRef kCopy;

// Stages and publishes one table per name, with entries key=value.
void Add(TextMapMap& map, const StdMap& tables) {
    const std::size_t from = map.StagedTables();
    for (const auto& [name, entries] : tables) {
        map.StageTable(name, kCopy);
        for (const auto& [key, value] : entries) map.StageEntry(key, kCopy, value, kCopy);
    }
    map.Publish(from, map.StagedTables());
}

TEST(TextMapMap, ReadsAsAStdMap) {
    const StdMap tables = {{"t", {{"i", "a,b"}, {"j", ""}}}, {"u", {}}, {"订单", {{"索引", "数量"}}}};
    const TextMapMap map(tables);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(StdMap(map), tables);
    EXPECT_EQ(map.at("t").at("i"), "a,b");
    EXPECT_EQ(map.at("订单").at("索引"), "数量");
    EXPECT_TRUE(map.at("u").empty());
    EXPECT_EQ(map.find("v"), map.end());
    EXPECT_THROW(map.at("v"), std::out_of_range);
    EXPECT_THROW(map.at("t").at("k"), std::out_of_range);
    EXPECT_EQ(map, TextMapMap({{"订单", {{"索引", "数量"}}}, {"u", {}}, {"t", {{"j", ""}, {"i", "a,b"}}}}));
    EXPECT_FALSE(map == TextMapMap({{"t", {{"i", "a,b"}}}, {"u", {}}, {"订单", {{"索引", "数量"}}}}));
    const TextMapMap copy = map;
    EXPECT_EQ(copy, map);
}

TEST(TextMapMap, PublishingReplacesTablesOfTheSameName) {
    TextMapMap map;
    Add(map, {{"t", {{"i", "1"}}}, {"u", {{"i", "2"}}}});
    EXPECT_EQ(map.at("t").at("i"), "1");  // the index is built here
    Add(map, {{"t", {{"j", "3"}}}, {"v", {}}});
    EXPECT_EQ(StdMap(map), (StdMap{{"t", {{"j", "3"}}}, {"u", {{"i", "2"}}}, {"v", {}}}));
    map.HideAll();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("t"), map.end());
    Add(map, {{"w", {}}});
    EXPECT_EQ(StdMap(map), (StdMap{{"w", {}}}));
}

TEST(TextMapMap, TakeBackDropsWhatWasStagedSince) {
    TextMapMap map({{"t", {{"i", "1"}}}});
    const TextMapMap::Mark mark = map.Staged();
    map.StageTable("u", kCopy);
    map.StageEntry("k", kCopy, "v", kCopy);
    map.TakeBack(mark);
    map.StageTable("w", kCopy);
    map.Publish(mark.Tables, map.StagedTables());
    EXPECT_EQ(StdMap(map), (StdMap{{"t", {{"i", "1"}}}, {"w", {}}}));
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
    EXPECT_EQ(StdMap(map), (StdMap{{"t", {{"i", "cols"}, {"k", "copied"}}}, {"u", {{"j", "x"}}}}));
}

TEST(TextMapMap, ManyTables) {
    StdMap tables;
    for (int i = 0; i < 5000; ++i) tables["t" + std::to_string(i)] = {{"i", std::to_string(i)}};
    const TextMapMap map(tables);
    EXPECT_EQ(map.size(), 5000u);
    for (int i = 0; i < 5000; i += 499) EXPECT_EQ(map.at("t" + std::to_string(i)).at("i"), std::to_string(i));
    EXPECT_EQ(StdMap(map), tables);
}

}  // namespace
