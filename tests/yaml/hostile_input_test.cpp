// Files written to cost time, memory or log space out of proportion to their
// size: each is refused, or its log line is bounded, with the text it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/config/config.h"
#include "util/yaml/decode.h"
#include "util/yaml/scalar.h"
#include "util/yaml/walk.h"
#include "yaml/yaml_inputs.h"

namespace {

using testsupport::AliasBomb;
using testsupport::ErrorText;
using testsupport::Repeat;

using util::yaml::kMaxProblemBytes;
using util::yaml::kMaxQuotedBytes;

// index.yml's shape: TABLE_INDEX, table name to (index name to column list).
util::Status DecodeTables(const std::string& file, util::yaml::TextMapMap& tables) {
    using namespace util::yaml;
    return Decode(file, Record("TableIndexConfig", {{"TABLE_INDEX", Map(tables)}}));
}

constexpr const char* kTooManyLine = "\n  too many problems; the rest are not listed";

// The refusal past the budget of text bytes, for inputs smaller than a
// quarter of the budget's floor.
const std::string kByteBudgetRefusal = "yaml: document has more than " +
                                       std::to_string(util::yaml::kMinExpansionBytes) +
                                       " bytes of text once its aliases are expanded";

// An anchored scalar of `size` letters and `aliases` table entries that
// refer to it.
std::string AliasedColumns(std::size_t size, int aliases) {
    std::string file = "TABLE_INDEX:\n  t:\n    x: &big " + std::string(size, 'c') + "\n";
    for (int i = 0; i < aliases; ++i) file += "    k" + std::to_string(i) + ": *big\n";
    return file;
}

TEST(HostileInput, AliasesOfALongScalarAreBudgetedInBytes) {
    struct Case {
        const char* Name;
        std::string File;
        std::string Error;
        std::size_t Indexes;  // in table t when decoded
    };
    const Case cases[] = {
        // A 1 MB scalar and 1,000 aliases of it: 1 GB of text once expanded,
        // from a file of 1 MB.
        {"1,000 aliases of 1 MiB", AliasedColumns(1 << 20, 1000), kByteBudgetRefusal, 0},
        {"just past the budget", AliasedColumns(1 << 20, 64), kByteBudgetRefusal, 0},
        {"within the budget", AliasedColumns(1 << 20, 60), "", 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        util::yaml::TextMapMap tables;
        EXPECT_EQ(ErrorText(DecodeTables(c.File, tables)), c.Error);
        if (c.Indexes == 0) {
            EXPECT_TRUE(tables.empty());
        } else {
            ASSERT_EQ(tables.size(), 1u);
            const auto t = testsupport::TableOf(tables, "t");
            ASSERT_TRUE(t);
            EXPECT_EQ(t->size(), c.Indexes);
            EXPECT_EQ(t->at("k59").size(), std::size_t{1} << 20);
        }
    }
}

TEST(HostileInput, AliasesSkippedByTheDecoderCountToo) {
    // The aliases sit under a key nothing reads; the document is refused all
    // the same, and nothing of it is decoded.
    std::string file = "dsn: d\nx: &big " + std::string(1 << 20, 'a') + "\nother: [";
    for (int i = 0; i < 100; ++i) file += i == 0 ? "*big" : ", *big";
    file += "]\n";
    util::Config config;
    EXPECT_EQ(ErrorText(util::DecodeConfig(file, config)), kByteBudgetRefusal);
    EXPECT_EQ(config.Dsn, "");
}

// `count` keys that are aliases of one anchored key of `size` letters.
std::string AliasedKeys(std::size_t size, int count) {
    return "x: &k " + std::string(size, 'k') + "\n" + Repeat("*k : a\n", count);
}

TEST(HostileInput, LongDuplicateKeysAreCutInTheLog) {
    // 300 aliases of a 100 KB key: 44,850 duplicate pairs, each naming the key.
    util::Config config;
    const std::string text = ErrorText(util::DecodeConfig(AliasedKeys(100'000, 300), config));
    const std::string shown = "\"" + std::string(kMaxQuotedBytes, 'k') + "\"...";
    EXPECT_EQ(text.rfind("yaml: unmarshal errors:\n  line 3: mapping key " + shown + " already defined at line 2\n", 0),
              0u)
        << text.substr(0, 400);
    EXPECT_LE(text.size(), kMaxProblemBytes + 100);
    EXPECT_EQ(text.substr(text.size() - std::string(kTooManyLine).size()), kTooManyLine);
}

TEST(HostileInput, ManyAliasesOfALongKeyAreRefused) {
    // A 100 KB key and 1,001 aliases of it: 100 MB of key text once
    // expanded, from a file of 100 KB.
    util::Config config;
    EXPECT_EQ(ErrorText(util::DecodeConfig("dsn: d\n" + AliasedKeys(100'000, 1001), config)), kByteBudgetRefusal);
    EXPECT_EQ(config.Dsn, "");
}

TEST(HostileInput, LongTagsAreCutInTheLog) {
    // 1,000 tables whose value is an aliased scalar with a 100 KB tag: one
    // wrong shape each.
    const std::string tag = "!" + std::string(100'000, 'g');
    std::string file = "x: &t " + tag + " v\nTABLE_INDEX:\n";
    for (int i = 0; i < 1000; ++i) file += "  t" + std::to_string(i) + ": *t\n";
    util::yaml::TextMapMap tables;
    const std::string text = ErrorText(DecodeTables(file, tables));
    const std::string first = "yaml: unmarshal errors:\n  line 3: cannot unmarshal " + tag.substr(0, kMaxQuotedBytes) +
                              "... `v` into map[string]string\n";
    EXPECT_EQ(text.rfind(first, 0), 0u) << text.substr(0, 400);
    EXPECT_LE(text.size(), kMaxProblemBytes + 100);
    EXPECT_EQ(text.substr(text.size() - std::string(kTooManyLine).size()), kTooManyLine);
    EXPECT_TRUE(tables.empty());
}

TEST(HostileInput, LongNamesAreCutCharacterByCharacter) {
    // A cut falls between two characters, never inside one: it backs over
    // the continuation bytes of the character it falls in, whichever bits
    // they hold. Byte 256 (the cut) is a character's last byte: 0xA9 of "é",
    // 0xAE of "键" (continuation bytes with the lowest bit set and not).
    struct Case {
        const char* Name;
        std::string Lead;  // before the characters, to put the cut inside one
        std::string Char;
        int Whole;  // the characters before the cut
    };
    const Case cases[] = {
        {"two bytes, odd last byte", "x", "\xC3\xA9", 127},
        {"three bytes, even last byte", "xy", "\xE9\x94\xAE", 84},
        {"three bytes, cut after the first", "xyz", "\xE9\x94\xAE", 84},
    };
    static_assert(kMaxQuotedBytes == 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string key = c.Lead + Repeat(c.Char, 200);
        util::Config config;
        const util::Status status = util::DecodeConfig(key + ": 1\n" + key + ": 2\n", config);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(ErrorText(status), "yaml: unmarshal errors:\n  line 2: mapping key \"" + c.Lead +
                                         Repeat(c.Char, c.Whole) + "\"... already defined at line 1");
    }
    util::Config config;
    EXPECT_EQ(ErrorText(util::DecodeConfig("dsn: *" + std::string(5000, 'n') + "\n", config)),
              "yaml: line 1: unknown anchor '" + std::string(kMaxQuotedBytes, 'n') + "...' referenced");
}

// Scalar text once the aliases are expanded: the key "v", the anchored text
// of `size` bytes, the key `key` and 63 aliases of the text.
std::string SixtyFourTimes(std::size_t size, const std::string& key) {
    std::string file = "v: &v " + std::string(size, 'x') + "\n" + key + ": [*v";
    for (int i = 1; i < 63; ++i) file += ", *v";
    return file + "]\n";
}

TEST(HostileInput, TextOfExactlyTheByteBudget) {
    // Text of exactly the byte budget once expanded is read, one byte more
    // is refused.
    constexpr std::uint64_t kBudget = util::yaml::kMinExpansionBytes;  // the input is far below a quarter of it
    static_assert(kBudget % 64 == 0);
    const std::size_t size = kBudget / 64 - 1;
    // 1 + 64 * size + 63 bytes: the budget exactly.
    util::Config config;
    EXPECT_EQ(ErrorText(util::DecodeConfig(SixtyFourTimes(size, std::string(63, 'k')), config)), "");
    util::Config refused;
    EXPECT_EQ(ErrorText(util::DecodeConfig(SixtyFourTimes(size, std::string(64, 'k')), refused)), kByteBudgetRefusal);
}

TEST(HostileInput, BombOfEmptyTextsIsCutShort) {
    // Ten levels of ten aliases of a list of ten empty texts: 10^10 nodes,
    // and no more text than the keys. It never reaches the byte budget, and
    // is cut short at the node ceiling instead of being walked to its end.
    util::Config config;
    EXPECT_EQ(ErrorText(util::DecodeConfig(AliasBomb(9, "''"), config)),
              "yaml: document has more than " + std::to_string(util::yaml::kMinExpansionBudget) +
                  " nodes once its aliases are expanded");
}

TEST(HostileInput, OneLongLine) {
    // A column list of 8 MB on one line (the feeder's own test takes 64 MB).
    const std::string columns(8 << 20, 'c');
    util::yaml::TextMapMap tables;
    const util::Status status = DecodeTables("TABLE_INDEX: {t: {i: " + columns + "}}", tables);
    EXPECT_TRUE(status.ok()) << ErrorText(status).substr(0, 200);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(testsupport::TableOf(tables, "t"), (testsupport::Table{{"i", columns}}));
}

TEST(HostileInput, ProblemListBoundedInBytes) {
    // 1,000 wrong shapes whose texts are long but within the cut: the list
    // stops at its byte bound, before its count bound.
    const std::string tag = "!" + std::string(kMaxQuotedBytes - 1, 't');
    std::string file = "TABLE_INDEX:\n";
    for (int i = 0; i < 1000; ++i) file += "  t" + std::to_string(i) + ": " + tag + " v\n";
    util::yaml::TextMapMap tables;
    const std::string text = ErrorText(DecodeTables(file, tables));
    std::size_t listed = 0;
    for (std::size_t at = text.find("\n  line "); at != std::string::npos; at = text.find("\n  line ", at + 1))
        ++listed;
    EXPECT_GT(listed, 500u);
    EXPECT_LT(listed, 1000u);
    EXPECT_LE(text.size(), kMaxProblemBytes + 100);
    EXPECT_EQ(text.substr(text.size() - std::string(kTooManyLine).size()), kTooManyLine);
}

}  // namespace
