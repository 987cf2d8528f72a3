// Documents that need more than the reader's stores hold (decode.h's Bounds),
// with small bounds: each is refused whole with its error value, and
// nothing of it reaches the targets.
#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/yaml/decode.h"

namespace {

using testsupport::ErrorText;

using util::yaml::Bounds;

// Decodes small documents under tight bounds and checks both the error text and the targets. Each
// case sets one bound and leaves the other at its default, mostly in pairs that just fit and just
// exceed it. The targets are filled beforehand, so a refused document that had stored anything
// would show. A second test pins the default bounds.
TEST(Bounds, PastThemTheDocumentIsRefused) {
    struct Case {
        const char* Name;
        Bounds Within;
        std::string Input;
        std::string Error;  // empty: decoded
    };
    // Keys count while their mapping is open. In "m: {t: {i: a}, u: {j: b}}" the count reaches 3
    // at i, drops to 2 when that mapping closes, and ends at 4 with m, t, u and j; adding k makes
    // 5 and is refused.
    const Case cases[] = {
        {"as many keys as allowed", {.Keys = 3}, "a: x\nb: y\nm: {}\n", ""},
        {"one key more", {.Keys = 3}, "a: x\nb: y\nc: z\nm: {}\n", "yaml: mapping too large"},
        {"keys of the mappings open at once", {.Keys = 3}, "m: {t: {i: a, j: b}}\n", "yaml: mapping too large"},
        {"keys of mappings one after the other", {.Keys = 4}, "m: {t: {i: a}, u: {j: b}}\n", ""},
        {"one key more in the last of them",
         {.Keys = 4},
         "m: {t: {i: a}, u: {j: b, k: c}}\n",
         "yaml: mapping too large"},
        {"null keys count", {.Keys = 2}, "~: a\nnull: b\nm: {}\n", "yaml: mapping too large"},
        {"keys of a skipped mapping do not count", {.Keys = 2}, "other: {a: 1, b: 2, c: 3}\nm: {}\n", ""},
        {"a key as long as allowed", {.TextBytes = 4}, "m: {tttt: {iiii: a}}\n", ""},
        {"a key one byte longer", {.TextBytes = 4}, "m: {ttttt: {i: a}}\n", "yaml: text too long"},
        {"an index name one byte longer", {.TextBytes = 4}, "m: {t: {iiiii: a}}\n", "yaml: text too long"},
        {"a column list as long as allowed", {.TextBytes = 4}, "m: {t: {i: 'a,bc'}}\n", ""},
        {"a column list one byte longer", {.TextBytes = 4}, "m:\n  t:\n    i: a,b,c\n", "yaml: text too long"},
        {"a text of a record is not kept in the map", {.TextBytes = 4}, "dsn: longer than four\nm: {}\n", ""},
        {"refused after a problem", {.Keys = 2}, "m: x\na: 1\nb: 2\n", "yaml: mapping too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rebuilt for each case, so that no case sees what an earlier one decoded.
        const testsupport::Tables old = {{"z", {{"i", "old"}}}};
        util::yaml::TextMapMap tables = testsupport::MakeTextMapMap(old);
        std::string dsn = "before";
        const util::Status status = util::yaml::Decode(
            c.Input, util::yaml::Record("Doc", {{"dsn", util::yaml::Text(dsn)}, {"m", util::yaml::Map(tables)}}),
            c.Within);
        // In the last case "m: x" is already a mismatch, yet the bound's error is the one
        // reported.
        EXPECT_EQ(ErrorText(status), c.Error);
        if (!c.Error.empty()) {
            EXPECT_EQ(testsupport::AsTables(tables), old);
            EXPECT_EQ(dsn, "before");
        }
    }
}

TEST(Bounds, TheDefaultsAreWhatTheStoresHold) {
    // Keys are numbered, and a key's and a map text's size kept, in 32 bits.
    EXPECT_EQ(Bounds{}.Keys, 0xFFFFFFFEu);
    // Ties the default to the map's own limit; the next check fixes that limit's value.
    EXPECT_EQ(Bounds{}.TextBytes, util::yaml::TextMapMap::kMaxSize);
    EXPECT_EQ(util::yaml::TextMapMap::kMaxSize, 0xFFFFFFFFu);
}

}  // namespace
