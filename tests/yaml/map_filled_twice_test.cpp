// A table map filled from two inputs in turn: the second's tables join the
// first's (one of the same name replacing it), and the first's texts, which
// may be read in place in its input, stay its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/std_tables.h"
#include "util/yaml/decode.h"
#include "util/yaml/text_map_map.h"

namespace {

util::Status DecodeInto(const std::string& file, util::yaml::TextMapMap& tables) {
    using namespace util::yaml;
    return Decode(std::make_shared<const std::string>(file),
                  Record("TableIndexConfig", {{"TABLE_INDEX", Map(tables)}}));
}

TEST(MapFilledTwice, EachInputKeepsItsTexts) {
    util::yaml::TextMapMap tables;
    ASSERT_TRUE(DecodeInto("TABLE_INDEX:\n  t1:\n    idx_a: a\n  t2:\n    idx_old: o\n", tables).ok());
    ASSERT_TRUE(DecodeInto("TABLE_INDEX:\n  t2:\n    idx_bb: bbbb\n  t3:\n    idx_c: cc\n", tables).ok());
    EXPECT_EQ(testsupport::AsTables(tables),
              (testsupport::Tables{{"t1", {{"idx_a", "a"}}}, {"t2", {{"idx_bb", "bbbb"}}}, {"t3", {{"idx_c", "cc"}}}}));
}

}  // namespace
