// Taking back what a mapping gave (decode.cpp's Checkpoint): a mapping with a
// duplicate key, and a refused document, leave every store as it was before
// them, whatever they had staged, published or listed inside; what came
// before them stays.
#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/yaml/decode.h"

namespace {

using testsupport::ErrorText;

using testsupport::Tables;
using util::yaml::Map;
using util::yaml::Record;
using util::yaml::Text;

const std::string kUnmarshal = "yaml: unmarshal errors:\n  ";

TEST(TakeBack, EveryStoreGoesBackToTheMappingsCheckpoint) {
    struct Case {
        const char* Name;
        std::string Input;
        Tables Want;       // in the map, which held {z: {i: old}} before
        std::size_t Held;  // tables the map holds, shown or not (z when hidden)
        std::string Text;  // the record's text, "before" before
        std::string Error;
    };
    const Case cases[] = {
        {"an index named twice in a table (decode.cpp's example)",
         "m:\n  t:\n    i: a\n  u:\n    j: b\n    j: c\n",
         {{"t", {{"i", "a"}}}, {"z", {{"i", "old"}}}},
         2,
         "before",
         kUnmarshal + "line 6: mapping key \"j\" already defined at line 5"},
        {"a table named twice",
         "m:\n  t:\n    i: a\n  t:\n    j: b\ns: x\n",
         {{"z", {{"i", "old"}}}},
         1,
         "x",
         kUnmarshal + "line 4: mapping key \"t\" already defined at line 2"},
        {"a duplicate in the record around the map takes its tables back",
         "s: x\nm: {t: {i: a}}\ns: y\n",
         {{"z", {{"i", "old"}}}},
         1,
         "before",
         kUnmarshal + "line 3: mapping key \"s\" already defined at line 1"},
        {"problems inside a mapping taken back go, those before it stay",
         "s: [1]\nm: {t: {i: [2]}, t: {}}\n",
         {{"z", {{"i", "old"}}}},
         1,
         "before",
         kUnmarshal + "line 1: cannot unmarshal !!seq into string\n"
                      "  line 2: mapping key \"t\" already defined at line 2"},
        {"the map filled through two fields, one taken back",
         "m: {t: {i: a}}\nn: {u: {j: b}, u: {}}\n",
         {{"t", {{"i", "a"}}}, {"z", {{"i", "old"}}}},
         2,
         "before",
         kUnmarshal + "line 2: mapping key \"u\" already defined at line 2"},
        {"a null map, then a map taken back",
         "m: ~\nn: {u: {}, u: {}}\n",
         {},
         1,
         "before",
         kUnmarshal + "line 2: mapping key \"u\" already defined at line 2"},
        {"a syntax error after a map that ended well",
         "s: x\nm: {t: {i: a}}\nn: [\n",
         {{"z", {{"i", "old"}}}},
         1,
         "before",
         "yaml: line 4: did not find expected node content"},
        {"a syntax error inside a table",
         "m:\n  t:\n    i: a\n    j: [\n",
         {{"z", {{"i", "old"}}}},
         1,
         "before",
         "yaml: line 5: did not find expected node content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        util::yaml::TextMapMap tables = testsupport::MakeTextMapMap({{"z", {{"i", "old"}}}});
        std::string text = "before";
        const util::Status status =
            util::yaml::Decode(c.Input, Record("Doc", {{"s", Text(text)}, {"m", Map(tables)}, {"n", Map(tables)}}));
        EXPECT_EQ(ErrorText(status), c.Error);
        EXPECT_EQ(testsupport::AsTables(tables), c.Want);
        EXPECT_EQ(tables.StagedTables(), c.Held);
        EXPECT_EQ(text, c.Text);
        // What was taken back left nothing behind: the map takes a table of
        // every name again.
        EXPECT_TRUE(util::yaml::Decode("m: {t: {k: new}, u: {}}\n", Record("Doc", {{"m", Map(tables)}})).ok());
        Tables again = c.Want;
        again["t"] = {{"k", "new"}};
        again["u"] = {};
        EXPECT_EQ(testsupport::AsTables(tables), again);
    }
}

}  // namespace
