// Duplicate keys in long mappings (found by hash, not key by key) and
// aliases standing for mappings, which the decoder goes over again each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/config/config.h"
#include "util/yaml/decode.h"

namespace {

using testsupport::ErrorText;

using util::yaml::TextMapMap;

// Builds small and very long YAML documents, decodes them, and compares both the error text and
// what the target holds afterwards. The long ones are made from a list of keys, so a key's place
// in the list fixes the line that an error must name. A mapping with a duplicate key must give
// nothing to its target, while an alias must give what the mapping it stands for gives.
const std::string kUnmarshal = "yaml: unmarshal errors:\n  ";

// "m:" then one line "  key: {i: v<n>}" per key.
std::string Mapping(const std::vector<std::string>& keys) {
    std::string s = "m:\n";
    for (std::size_t i = 0; i < keys.size(); ++i) s += "  " + keys[i] + ": {i: v" + std::to_string(i) + "}\n";
    return s;
}

std::vector<std::string> Numbered(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("a" + std::to_string(i));
    return keys;
}

TEST(Mappings, DuplicatesInLongMappings) {
    struct Case {
        const char* Name;
        std::string Input;
        std::string Error;
    };
    std::vector<std::string> thrice = Numbered(20);
    thrice[3] = thrice[10] = thrice[17] = "k";
    std::vector<std::string> nulls = Numbered(12);
    nulls[2] = "~";
    nulls[5] = "'~'";
    nulls[9] = "~";
    nulls[11] = "null";
    std::vector<std::string> lastLikeFirst = Numbered(2000);
    lastLikeFirst.push_back("a0");
    const Case cases[] = {
        {"one key three times: a problem per pair, in order", Mapping(thrice),
         kUnmarshal + "line 12: mapping key \"k\" already defined at line 5\n"
                      "  line 19: mapping key \"k\" already defined at line 5\n"
                      "  line 19: mapping key \"k\" already defined at line 12"},
        {"null keys apart from the quoted word", Mapping(nulls),
         kUnmarshal + "line 11: mapping key \"~\" already defined at line 4"},
        {"the last of 2,001 keys", Mapping(lastLikeFirst),
         kUnmarshal + "line 2002: mapping key \"a0\" already defined at line 2"},
        {"no duplicate in many keys", Mapping(Numbered(3000)), ""},
        {"problems inside a mapping not decoded are not listed",
         "m:\n  a: [1]\n  b: {c: d}\n" + Mapping(Numbered(10)).substr(3) + "  a: x\n",
         kUnmarshal + "line 14: mapping key \"a\" already defined at line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A table held beforehand shows that a refused mapping leaves the map as it was, and that
        // a good one adds to it: 3000 new tables and z make 3001.
        const testsupport::Tables old = {{"z", {{"i", "old"}}}};
        TextMapMap m = testsupport::MakeTextMapMap(old);
        EXPECT_EQ(ErrorText(util::yaml::Decode(c.Input, util::yaml::Record("Doc", {{"m", util::yaml::Map(m)}}))),
                  c.Error);
        if (c.Error.empty()) {
            EXPECT_EQ(m.size(), 3001u);
        } else {
            EXPECT_EQ(testsupport::AsTables(m), old);
        }
    }
}

TEST(Mappings, AliasesOfMappings) {
    struct Case {
        const char* Name;
        std::string Input;
        testsupport::Tables Tables;
        std::string Error;
    };
    const Case cases[] = {
        {"a table twice", "TABLE_INDEX: {t: &t {i: a}, u: *t}\n", {{"t", {{"i", "a"}}}, {"u", {{"i", "a"}}}}, ""},
        {"duplicates inside the anchored mapping, on its own line",
         "x: &d {a: 1, a: 2}\nTABLE_INDEX: {t: *d, u: {i: b}}\n",
         {{"u", {{"i", "b"}}}},
         kUnmarshal + "line 1: mapping key \"a\" already defined at line 1"},
        {"an alias inside an anchored mapping",
         "x: &a {i: c}\ny: &b {t: *a}\nTABLE_INDEX: *b\n",
         {{"t", {{"i", "c"}}}},
         ""},
        {"problems at their own lines and at the alias's",
         "x: &a {i: [1]}\ns: &s v\nTABLE_INDEX:\n  t: *a\n  u: *s\n",
         {{"t", {}}},
         kUnmarshal + "line 1: cannot unmarshal !!seq into string\n"
                      "  line 5: cannot unmarshal !!str `v` into map[string]string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TextMapMap tables;
        EXPECT_EQ(ErrorText(util::yaml::Decode(
                      c.Input, util::yaml::Record("TableIndexConfig", {{"TABLE_INDEX", util::yaml::Map(tables)}}))),
                  c.Error);
        // Compared after errors too, since a bad table does not cost its neighbours: u survives
        // beside the duplicate in t.
        EXPECT_EQ(testsupport::AsTables(tables), c.Tables);
    }
}

TEST(Mappings, AliasedRecordSkipsWhatItDoesNotRead) {
    // The keys that are read stand between and after nested ones that are not, so skipping must
    // end at the right node during the replay for level and file to be found.
    util::Config config;
    const util::Status status =
        util::DecodeConfig("base: &b {other: [1, {x: y}], level: debug, more: {a: [b]}, file: f}\nlog: *b\n", config);
    EXPECT_TRUE(status.ok()) << ErrorText(status);
    EXPECT_EQ(config.Log.Level, "debug");
    EXPECT_EQ(config.Log.File, "f");
}

}  // namespace
