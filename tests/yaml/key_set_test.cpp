// The key set on its own (key_set.h): which keys of a mapping are
// duplicates, either side of the boundary where it stops comparing keys as
// they come (8 keys) and sorts their hashes instead (9 and more), and how
// nested mappings keep their keys apart.
#include "util/yaml/key_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/status_text.h"

namespace {

using util::yaml::KeySet;
using util::yaml::NodeKind;
using util::yaml::NodeView;

// A key as the tables write it: its text, or "null:" and its text for a key
// that reads as null (~, null, an empty value).
void AddKey(KeySet& keys, const std::string& key, std::uint32_t line) {
    const bool null = key.starts_with("null:");
    const std::string_view text = null ? std::string_view(key).substr(5) : std::string_view(key);
    ASSERT_TRUE(keys.Add(NodeView{.Kind = NodeKind::Scalar, .Line = line, .Text = text}, null).ok());
}

// The duplicates of the innermost mapping as "later-earlier" by line, in the
// order reported.
std::string Duplicates(KeySet& keys) {
    if (!keys.FindDuplicates()) return "";
    std::string out;
    keys.ReportDuplicates([&](std::uint32_t later, std::uint32_t earlier) {
        if (!out.empty()) out += " ";
        out += std::to_string(keys.Line(later)) + "-" + std::to_string(keys.Line(earlier));
        return true;
    });
    return out;
}

// `count` distinct keys k1, k2...; then `with` sets some of them.
std::vector<std::string> Keys(std::size_t count, std::vector<std::pair<std::size_t, std::string>> with = {}) {
    std::vector<std::string> keys;
    for (std::size_t i = 1; i <= count; ++i) keys.push_back("k" + std::to_string(i));
    for (const auto& [line, text] : with) keys[line - 1] = text;
    return keys;
}

TEST(KeySet, DuplicatesEitherSideOfTheScanLimit) {
    struct Case {
        const char* Name;
        std::vector<std::string> Keys;  // the key at line 1, 2...
        std::string Duplicates;         // pairs "later-earlier", by later line, then earlier
    };
    const Case cases[] = {
        {"no key", {}, ""},
        {"one key", {"a"}, ""},
        {"8 keys, none alike", Keys(8), ""},
        {"9 keys, none alike", Keys(9), ""},
        {"8 keys, the last like the first", Keys(8, {{8, "k1"}}), "8-1"},
        {"9 keys, the last like the first", Keys(9, {{9, "k1"}}), "9-1"},
        {"9 keys, the 9th like the 8th", Keys(9, {{9, "k8"}}), "9-8"},
        {"9 keys, a pair among the first 8", Keys(9, {{5, "k2"}}), "5-2"},
        {"8 keys, a pair among the first 8", Keys(8, {{5, "k2"}}), "5-2"},
        {"9 keys, one text thrice across the boundary", Keys(9, {{8, "k2"}, {9, "k2"}}), "8-2 9-2 9-8"},
        {"8 keys, one text four times", Keys(8, {{3, "k1"}, {6, "k1"}, {8, "k1"}}), "3-1 6-1 6-3 8-1 8-3 8-6"},
        {"12 keys, one text four times", Keys(12, {{3, "k1"}, {9, "k1"}, {12, "k1"}}), "3-1 9-1 9-3 12-1 12-3 12-9"},
        {"16 keys, two texts twice, reported by the later key", Keys(16, {{14, "k3"}, {10, "k7"}}), "10-7 14-3"},
        {"8 keys, null and text of one spelling differ", Keys(8, {{1, "null:~"}, {8, "~"}}), ""},
        {"9 keys, null and text of one spelling differ", Keys(9, {{1, "null:~"}, {9, "~"}}), ""},
        {"8 keys, two nulls of one spelling", Keys(8, {{2, "null:~"}, {7, "null:~"}}), "7-2"},
        {"9 keys, two nulls of one spelling", Keys(9, {{2, "null:~"}, {9, "null:~"}}), "9-2"},
        {"9 keys, nulls of other spellings differ", Keys(9, {{1, "null:~"}, {2, "null:null"}, {9, "null:"}}), ""},
        {"9 keys, empty texts", Keys(9, {{1, ""}, {4, "null:"}, {9, ""}}), "9-1"},
        {"9 keys, texts that differ only in length", Keys(9, {{1, "k"}, {9, std::string("k\0", 2)}}), ""},
        {"2,000 keys, the last like the first", Keys(2000, {{2000, "k1"}}), "2000-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KeySet keys("", {});
        keys.BeginMapping();
        for (std::size_t i = 0; i < c.Keys.size(); ++i) AddKey(keys, c.Keys[i], static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(Duplicates(keys), c.Duplicates);
        keys.EndMapping();
    }
}

TEST(KeySet, NestedMappingsKeepTheirKeysApart) {
    struct Case {
        const char* Name;
        std::size_t Before, Inner, After;  // outer keys before the inner mapping, its keys, outer keys after
        std::string InnerDuplicates;
        std::string OuterDuplicates;
    };
    // The outer keys o1, o2... at lines 1, 2... and the last one o1 again;
    // the inner keys i1, i2... at lines 101, 102... and the last one i1
    // again.
    const Case cases[] = {
        {"short in short", 2, 3, 2, "103-101", "4-1"},
        {"long in short", 2, 12, 2, "112-101", "4-1"},
        {"short in long", 6, 3, 6, "103-101", "12-1"},
        {"long in long", 6, 12, 6, "112-101", "12-1"},
        {"the outer long before the inner began", 10, 3, 2, "103-101", "12-1"},
        {"the outer long once the inner ended", 5, 3, 4, "103-101", "9-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KeySet keys("", {});
        keys.BeginMapping();
        std::uint32_t line = 0;
        for (std::size_t i = 1; i <= c.Before; ++i) AddKey(keys, "o" + std::to_string(i), ++line);
        keys.BeginMapping();
        for (std::size_t i = 1; i < c.Inner; ++i)
            AddKey(keys, "i" + std::to_string(i), static_cast<std::uint32_t>(100 + i));
        AddKey(keys, "i1", static_cast<std::uint32_t>(100 + c.Inner));
        EXPECT_EQ(Duplicates(keys), c.InnerDuplicates);
        keys.EndMapping();
        for (std::size_t i = 1; i < c.After; ++i) AddKey(keys, "o" + std::to_string(c.Before + i), ++line);
        AddKey(keys, "o1", ++line);
        EXPECT_EQ(Duplicates(keys), c.OuterDuplicates);
        keys.EndMapping();
    }
}

TEST(KeySet, ReportingStopsWhenAsked) {
    KeySet keys("", {});
    keys.BeginMapping();
    for (std::uint32_t line = 1; line <= 10; ++line) AddKey(keys, "k", line);
    ASSERT_TRUE(keys.FindDuplicates());
    std::size_t reported = 0;
    keys.ReportDuplicates([&](std::uint32_t, std::uint32_t) { return ++reported < 3; });
    EXPECT_EQ(reported, 3u);
}

TEST(KeySet, KeysPastTheBoundsAreErrors) {
    KeySet keys("", {.Keys = 2, .TextBytes = 3});
    keys.BeginMapping();
    const auto add = [&](std::string_view text) {
        return testsupport::ErrorText(keys.Add(NodeView{.Kind = NodeKind::Scalar, .Line = 1, .Text = text}, false));
    };
    EXPECT_EQ(add("abcd"), "yaml: text too long");
    EXPECT_EQ(add("abc"), "");
    EXPECT_EQ(add("b"), "");
    EXPECT_EQ(add("c"), "yaml: mapping too large");
    EXPECT_EQ(add("abcd"), "yaml: mapping too large");
}

}  // namespace
