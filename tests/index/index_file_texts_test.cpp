// LoadIndexFile keeps the file's bytes and refers to the texts that stand
// there as they read; the others (escapes, folding, anchors, non-ASCII
// before them) are copied. Either way the reference reads the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "index/index_file.h"
#include "support/capture_output.h"
#include "support/std_tables.h"
#include "support/temp_dir.h"

namespace {

TEST(LoadIndexFile, TextsWhateverTheirStyle) {
    struct Case {
        const char* Name;
        std::string File;
        testsupport::Tables Want;
    };
    // Shared by the cases that vary only the index lines; the CRLF and flow cases spell out the
    // whole file because the head itself differs there.
    const std::string head = "TABLE_INDEX:\n  t:\n";
    // Some cases aim at a text that looks unchanged but is not. In "a:\NULL" the escape \N takes
    // two bytes and gives two, C2 85, so comparing lengths would not reveal it; \_ likewise gives
    // C2 A0. The é and the byte-order mark make character positions and byte positions differ for
    // whatever follows them.
    const Case cases[] = {
        {"plain", head + "    i: a,b\n    j: a b  c\n", {{"t", {{"i", "a,b"}, {"j", "a b  c"}}}}},
        {"quoted as written", head + "    'i': \"a,b\"\n", {{"t", {{"i", "a,b"}}}}},
        {"quoted with escapes",
         head + "    \"i\\tj\": 'it''s'\n    k: \"x\\u00e9\"\n",
         {{"t", {{"i\tj", "it's"}, {"k", "x\xC3\xA9"}}}}},
        {"escapes as long as what they give",
         head + "    i: \"a:\\NULL\"\n    j: \"\\_b\"\n",
         {{"t",
           {{"i", "a:\xC2\x85ULL"},
            {"j",
             "\xC2\xA0"
             "b"}}}}},
        {"folded over lines",
         head + "    i: a\n      b\n    j: >-\n      c\n      d\n",
         {{"t", {{"i", "a b"}, {"j", "c d"}}}}},
        {"anchors and aliases",
         head + "    i: &c cols\n    j: *c\n    &k k: x\n    l: *k\n",
         {{"t", {{"i", "cols"}, {"j", "cols"}, {"k", "x"}, {"l", "k"}}}}},
        {"tags and anchors before quoted texts",
         head + "    i: !!str 5\n    j: &q 'x y'\n    k: *q\n    l: &e \"a\\tb\"\n",
         {{"t", {{"i", "5"}, {"j", "x y"}, {"k", "x y"}, {"l", "a\tb"}}}}},
        {"after a character of two bytes", head + "    é: a\n    i: b\n", {{"t", {{"é", "a"}, {"i", "b"}}}}},
        {"after a byte-order mark", "\xEF\xBB\xBF" + head + "    i: a\n", {{"t", {{"i", "a"}}}}},
        {"CRLF", "TABLE_INDEX:\r\n  t:\r\n    i: a\r\n", {{"t", {{"i", "a"}}}}},
        {"flow", "TABLE_INDEX: {t: {i: a, j: 'b'}, u: {}}", {{"t", {{"i", "a"}, {"j", "b"}}}, {"u", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempWorkDir dir;
        // Binary mode lets the CR LF pairs and the byte-order mark through unchanged. The
        // temporary stream closes at the end of the statement, before the load.
        std::ofstream("index.yml", std::ios::binary) << c.File;
        idx::TableIndexConfig reference;
        testsupport::CaptureOutput err;
        idx::LoadIndexFile(reference);
        EXPECT_EQ(err.Stop(), "");
        // The texts are read after LoadIndexFile has returned, so they must not depend on anything
        // that lived only during the call.
        EXPECT_EQ(testsupport::AsTables(reference.IndexMap), c.Want);
    }
}

}  // namespace
