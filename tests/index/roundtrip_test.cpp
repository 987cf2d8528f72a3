/*
 * Checks that an index file, once written, reads back as exactly the names and column lists it was
 * made from. Each test builds rows, turns them into a LiveIndexes map, and compares two plain
 * nested maps: one copied straight from that map, the other taken through the exporter's lines and
 * the decoder. The tests differ only in their names: a fixed list of awkward ones, very long ones,
 * and random mixtures. No server or file on disk is involved.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

#include "index/export.h"
#include "index/index_file.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"

namespace {

// What reading an exported file must give: the snapshot's map.
std::map<std::string, std::map<std::string, std::string>> Expected(const idx::LiveIndexes& live) {
    std::map<std::string, std::map<std::string, std::string>> want;
    for (const auto& [table, entries] : live) {
        // Indexing here, outside the inner loop, gives a table without entries its own empty map.
        auto& indexes = want[std::string(table)];
        for (const idx::IndexInfo& e : entries) indexes[std::string(e.IndexName)] = e.Columns;
    }
    return want;
}

std::map<std::string, std::map<std::string, std::string>> ReadBack(const idx::LiveIndexes& live) {
    std::string file;
    // The pieces are joined with nothing between them, so line breaks have to come from the
    // exporter.
    for (const std::string& line : idx::IndexFileLines(live)) file += line;
    idx::TableIndexConfig reference;
    util::Status decoded = idx::DecodeIndexFile(file, reference);
    // EXPECT rather than ASSERT, since a fatal assertion cannot leave a function that returns a
    // value. After a failed decode the caller's comparison still runs.
    EXPECT_TRUE(decoded.ok()) << decoded.error().Message << "\n" << file;
    return testsupport::AsTables(reference.IndexMap);
}

TEST(ExportReadBack, NamesYamlWouldMisreadComeBackUnchanged) {
    // clang-format off
    const char* names[] = {"null", "Null", "NULL", "~", "a: b", "a #b", " lead", "trail ",
                           "&anchor", "*alias", "!tag", "|", ">", "'q'", "\"dq\"", "%x", "@x",
                           "`x", "[x]", "{x}", ",x", "#x", "-", "?", ":", "- x", "? x", ": x",
                           "a:", "a\\b", "true", "12", "0x1F", "1.5", "2024-01-01", "<<",
                           "订单", "größe", "a,b", "-x", "?x", ":x", "x:y", "x#y", "---", "...",
                           "a\tb", "line\nbreak", "cr\rx", "nel\xc2\x85x", "bom\xef\xbb\xbfx",
                           "ctl\x01x", "del\x7fx", "ls\xe2\x80\xa8x", "="};
    // clang-format on
    std::vector<idx::IndexInfo> snapshot;
    // Pairing every name with every name tries each one as table key, index key and column list.
    for (const char* table : names) {
        for (const char* index : names) snapshot.push_back({table, index, index});
    }
    const idx::LiveIndexes live = testsupport::LiveIndexesOf(snapshot);
    EXPECT_EQ(ReadBack(live), Expected(live));
}

TEST(ExportReadBack, NamesPastYamlsKeyLimitComeBackUnchanged) {
    // Only a hostile server sends names this long; each must still read back,
    // and so must the other tables of the file.
    const std::string e = "\xc3\xa9";  // two bytes
    // 1030 characters but 2060 bytes, so the key is over 1024 by either count.
    std::string wide;
    for (int i = 0; i < 1030; ++i) wide += e;
    // clang-format off
    const std::string names[] = {std::string(1024, 'a'), std::string(1025, 'b'), std::string(1030, 'c'),
                                 std::string(5000, 'd'), " " + std::string(1030, 'e'), std::string(1030, 'f') + ":",
                                 "null" + std::string(1030, 'g'), std::string(1030, ':'), "- " + std::string(1030, 'h'),
                                 std::string(600, 'i') + ": " + std::string(600, 'j'), wide};
    // clang-format on
    const std::string longList(3000, 'x');
    std::vector<idx::IndexInfo> snapshot = {{"t", "i", "a"}};
    for (const std::string& table : names) {
        for (const std::string& index : names) snapshot.push_back({table, index, index});
        // A long value under a short key, beside the long keys.
        snapshot.push_back({table, "short", longList});
    }
    const idx::LiveIndexes live = testsupport::LiveIndexesOf(snapshot);
    EXPECT_EQ(ReadBack(live), Expected(live));
}

TEST(ExportReadBack, RandomNamesComeBackUnchanged) {
    // Pieces that YAML treats specially, glued at random.
    // clang-format off
    const std::vector<std::string> pieces = {
        "a", "Z", "0", "_", " ", "  ", "\t", ":", ": ", "#", " #", "-", "?", ",", "[", "]", "{",
        "}", "&", "*", "!", "|", ">", "'", "\"", "%", "@", "`", "\\", "~", "null", "订", "ä",
        "\n", "\r", "\xc2\x85", "\xe2\x80\xa9", "<<", "=", ".", "---", "\x01", "\x7f"};
    // clang-format on
    std::mt19937 rng(20261215);
    // The generator is seeded once, before the loop, so a failing round comes up again only when
    // the rounds before it run too.
    for (int round = 0; round < 500; ++round) {
        // The statement groups by table and index, so a pair comes once.
        std::set<std::pair<std::string, std::string>> seen;
        // Appending to a deque leaves references to its elements valid; a vector could move the
        // strings while entries still refer to them.
        std::deque<std::string> texts;  // what the entries show
        std::vector<idx::IndexInfo> snapshot;
        for (int row = 0; row < 20; ++row) {
            auto make = [&] {
                std::string s;
                const int n = static_cast<int>(rng() % 5);
                for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
                return s;
            };
            std::string table = make();
            if (table.empty()) table = "t";
            std::string index = make();
            if (index.empty()) index = "i";
            // A repeated pair is dropped, so a round may hold fewer than 20 rows.
            if (!seen.emplace(table, index).second) continue;
            snapshot.push_back({texts.emplace_back(table), texts.emplace_back(index), texts.emplace_back(make())});
        }
        const idx::LiveIndexes live = testsupport::LiveIndexesOf(snapshot);
        // ASSERT stops at the first round that differs.
        ASSERT_EQ(ReadBack(live), Expected(live)) << "round " << round;
    }
}

}  // namespace
