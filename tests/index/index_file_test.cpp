// LoadIndexFile in a temporary working directory: the reference afterwards
// and the log lines on standard error.
#include "index/index_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/capture_output.h"
#include "support/std_tables.h"
#include "support/temp_dir.h"
#include "util/platform/platform.h"

namespace {

using IndexMap = testsupport::Tables;

// Binary mode keeps line feeds as given on every platform, and the stream closes on return, so the
// file is complete before it is loaded.
void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

struct Case {
    const char* Name;
    std::optional<std::string> File;  // no value: no index.yml
    IndexMap Want;
    // Not used when File has no value: RunCases then builds the expected line itself.
    std::string Log;  // expected standard error, times taken off
};

// The start of the log for content that parses as YAML but does not fit. Each problem follows on
// its own line, the later ones indented by two spaces as well, so a case appends its "line N: ..."
// texts to this.
const std::string kBad = "无法解析YAML: yaml: unmarshal errors:\n  ";

// Each case gets its own directory, so the file of one case cannot be read by the next, above all
// by the case that wants no file.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempWorkDir dir;
        std::string want = c.Log;
        if (c.File) {
            WriteFile("index.yml", *c.File);
        } else {
            // The text for a missing file depends on the system, so the expected line is taken
            // from the error that ReadWholeFile gives for the same name.
            std::string bytes;
            const util::Status read = util::platform::ReadWholeFile("index.yml", bytes);
            ASSERT_FALSE(read.ok());
            want = "错误读取文件: " + read.error().Message + "\n";
        }
        idx::TableIndexConfig reference;
        // The capture begins after the preparation, so it holds only what LoadIndexFile logs.
        testsupport::CaptureOutput err;
        idx::LoadIndexFile(reference);
        EXPECT_EQ(testsupport::WithoutLogTimes(err.Stop()), want);
        // Compared also when problems were logged, because the parts of the file that do fit stay
        // in the reference.
        EXPECT_EQ(testsupport::AsTables(reference.IndexMap), c.Want);
    }
}

TEST(LoadIndexFile, Reads) {
    // None of these cases may log anything except the missing file. The head key must match
    // exactly, so table_index gives an empty reference without complaint. A null name is dropped,
    // but the quoted 'null' is a real name. A null value keeps its name: a table becomes an empty
    // map, an index an empty column list. Scalars keep their spelling, so 2.50 does not turn into
    // 2.5.
    RunCases({
        {"no file", std::nullopt, {}, ""},
        {"empty file", "", {}, ""},
        {"as exported",
         "TABLE_INDEX:\n  t_order:\n    idx_user: user_id\n    idx_user_time: user_id,created_at\n"
         "  t_item:\n    uk_sku: sku\n",
         {{"t_order", {{"idx_user", "user_id"}, {"idx_user_time", "user_id,created_at"}}},
          {"t_item", {{"uk_sku", "sku"}}}},
         ""},
        {"head line alone", "TABLE_INDEX:\n", {}, ""},
        {"key in other case", "table_index:\n  t:\n    i: c\n", {}, ""},
        {"other top-level keys skipped",
         "other: [1]\nTABLE_INDEX:\n  t:\n    i: c\nmore: x\n",
         {{"t", {{"i", "c"}}}},
         ""},
        {"null names dropped",
         "TABLE_INDEX:\n  ~:\n    i: c\n  null: {i: c}\n  t:\n    NULL: a\n    Null: b\n    i: c\n",
         {{"t", {{"i", "c"}}}},
         ""},
        {"table with no value", "TABLE_INDEX:\n  t:\n  u: ~\n", {{"t", {}}, {"u", {}}}, ""},
        {"index with no value or null",
         "TABLE_INDEX:\n  t:\n    a:\n    b: ~\n    c: null\n",
         {{"t", {{"a", ""}, {"b", ""}, {"c", ""}}}},
         ""},
        {"names of any scalar kind as text",
         "TABLE_INDEX:\n  12:\n    1: 1,2\n    true: 0x1F\n    2.50: 2023-03-05\n",
         {{"12", {{"1", "1,2"}, {"true", "0x1F"}, {"2.50", "2023-03-05"}}}},
         ""},
        {"quoted names", "TABLE_INDEX:\n  'null':\n    \"a: b\": ' c '\n", {{"null", {{"a: b", " c "}}}}, ""},
        {"second document ignored",
         "TABLE_INDEX:\n  t: {i: c}\n---\nTABLE_INDEX:\n  u: {i: c}\n",
         {{"t", {{"i", "c"}}}},
         ""},
    });
}

TEST(LoadIndexFile, Problems) {
    RunCases({
        {"same table twice",
         "TABLE_INDEX:\n  t:\n    i: c\n  u:\n    i: c\n  t:\n    j: d\n",
         {},
         kBad + "line 6: mapping key \"t\" already defined at line 2\n"},
        {"same index twice in one table",
         "TABLE_INDEX:\n  t:\n    i: a\n    j: b\n    i: c\n  u:\n    i: c\n",
         {{"u", {{"i", "c"}}}},
         kBad + "line 5: mapping key \"i\" already defined at line 3\n"},
        {"list where a table belongs",
         "TABLE_INDEX:\n  t:\n    - i\n  u:\n    i: c\n",
         {{"u", {{"i", "c"}}}},
         kBad + "line 3: cannot unmarshal !!seq into map[string]string\n"},
        {"text where a table belongs",
         "TABLE_INDEX:\n  t: idx_user\n  u:\n    i: c\n",
         {{"u", {{"i", "c"}}}},
         kBad + "line 2: cannot unmarshal !!str `idx_user` into map[string]string\n"},
        {"mapping where a column list belongs",
         "TABLE_INDEX:\n  t:\n    i:\n      a: b\n    j: c\n",
         {{"t", {{"j", "c"}}}},
         kBad + "line 4: cannot unmarshal !!map into string\n"},
        {"list where a column list belongs",
         "TABLE_INDEX:\n  t:\n    i: [a, b]\n    j: c\n",
         {{"t", {{"j", "c"}}}},
         kBad + "line 3: cannot unmarshal !!seq into string\n"},
        {"list where the tables belong",
         "TABLE_INDEX:\n  - t\n",
         {},
         kBad + "line 2: cannot unmarshal !!seq into map[string]map[string]string\n"},
        {"collection as a table name",
         "TABLE_INDEX:\n  ? [a]\n  : {i: c}\n  t: {i: c}\n",
         {{"t", {{"i", "c"}}}},
         kBad + "line 2: cannot unmarshal !!seq into string\n"},
        {"several problems in order",
         "TABLE_INDEX:\n  t: [x]\n  u:\n    i: {a: b}\n    i2: c\n  v:\n    k: a\n    k: b\n",
         {{"u", {{"i2", "c"}}}},
         kBad + "line 2: cannot unmarshal !!seq into map[string]string\n"
                "  line 4: cannot unmarshal !!map into string\n"
                "  line 8: mapping key \"k\" already defined at line 7\n"},
        {"syntax error anywhere",
         "TABLE_INDEX:\n  t:\n    i: c\n  u:\n    j: \"d\n",
         {},
         "无法解析YAML: yaml: line 6: found unexpected end of stream\n"},
    });
}

// A generated index.yml of about 50 MB decodes, whole.
TEST(DecodeIndexFile, LargeFile) {
    // With a five-digit number a table takes 17 bytes for its own line and 1,055 for its 25 index
    // lines, 1,072 together. So 48,000 tables make about 51.4 million bytes, above the 47.2
    // million asserted below and within the 54.5 million reserved, which spares the string from
    // growing. Changing either constant means checking both bounds again.
    constexpr int kTables = 48000;
    constexpr int kIndexes = 25;
    std::string bytes = "TABLE_INDEX:\n";
    bytes.reserve(52u << 20);
    for (int t = 0; t < kTables; ++t) {
        bytes += "  t_table_" + std::to_string(t) + ":\n";
        for (int i = 0; i < kIndexes; ++i) {
            bytes += "    idx_column_" + std::to_string(i) + ": column_" + std::to_string(i) + ",created_at,id\n";
        }
    }
    ASSERT_GT(bytes.size(), 45u << 20);
    idx::TableIndexConfig reference;
    const util::Status status = idx::DecodeIndexFile(bytes, reference);
    EXPECT_TRUE(status.ok()) << status.error().Message;
    ASSERT_EQ(reference.IndexMap.size(), static_cast<std::size_t>(kTables));
    // The table written last, with its last index, shows that the decoder reached the end of the
    // text; the sizes alone would not show that the contents are right.
    const auto last = testsupport::TableOf(reference.IndexMap, "t_table_" + std::to_string(kTables - 1));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), static_cast<std::size_t>(kIndexes));
    EXPECT_EQ(last->at("idx_column_24"), "column_24,created_at,id");
}

}  // namespace
