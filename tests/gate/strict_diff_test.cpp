// The strict gate's comparison: the first difference named by its line of
// index.yml and what it is, the excerpt, the annotation messages, and runs
// that rebuild the live text from index.yml's whatever the edits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gate/strict_diff.h"

namespace {

using gate::CompareStrict;
using gate::StrictDiff;

// A small index.yml, as the export writes it: 6 lines.
const std::string kLive =
    "TABLE_INDEX:\n"
    "  t_log:\n"
    "    idx_created: created_at\n"
    "  t_user:\n"
    "    idx_region: region_id\n"
    "    uk_email: email\n";

// Turns each line feed into a CRLF pair. The input should have plain line feeds only, since an
// existing "\r\n" would come out as "\r\r\n".
std::string Crlf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// One comparison: Reference is the text of index.yml, Live the text it is held against, and
// Description the complete sentence expected.
struct DescribeCase {
    const char* Name;
    std::string Reference;
    std::string Live;
    std::string Description;
};

TEST(StrictDiff, NamesTheFirstDifferenceByItsLine) {
    const std::string head = "TABLE_INDEX:\n  t_log:\n    idx_created: created_at\n";
    const DescribeCase cases[] = {
        {"an index added live", head + "  t_user:\n    uk_email: email\n", kLive,
         "the live layout differs from index.yml: 0 lines only in index.yml, 1 only live; the first at line 5: "
         "\"    idx_region: region_id\" only live"},
        {"a table dropped", kLive, head,
         "the live layout differs from index.yml: 3 lines only in index.yml, 0 only live; the first at line 4: "
         "\"  t_user:\" only in index.yml"},
        {"columns changed: index.yml's line first", head + "  t_user:\n    idx_region: id\n    uk_email: email\n",
         kLive,
         "the live layout differs from index.yml: 1 line only in index.yml, 1 only live; the first at line 5: "
         "\"    idx_region: id\" only in index.yml"},
        {"lines live after index.yml's last", head, kLive,
         "the live layout differs from index.yml: 0 lines only in index.yml, 3 only live; the first at line 4: "
         "\"  t_user:\" only live"},
        {"an empty index.yml", "", "TABLE_INDEX:\n",
         "the live layout differs from index.yml: 0 lines only in index.yml, 1 only live; the first at line 1: "
         "\"TABLE_INDEX:\" only live"},
        {"CRLF line ends", Crlf(kLive), kLive,
         "index.yml is the live layout but for CRLF line ends, which the export does not write: the first at line 1"},
        {"one CRLF line end", head + "  t_user:\r\n    idx_region: region_id\n    uk_email: email\n", kLive,
         "index.yml is the live layout but for CRLF line ends, which the export does not write: at line 4"},
        {"a byte-order mark", "\xEF\xBB\xBF" + kLive, kLive,
         "index.yml is the live layout but for a byte-order mark, which the export does not write: at line 1"},
        {"no final line feed", kLive.substr(0, kLive.size() - 1), kLive,
         "index.yml is the live layout but for a final line feed missing, which the export does not write: at line 6"},
        {"a mark and CRLF", "\xEF\xBB\xBF" + Crlf(kLive), kLive,
         "index.yml is the live layout but for a byte-order mark and CRLF line ends, which the export does not "
         "write: the first at line 1"},
        {"a change and CRLF besides", Crlf(head), kLive,
         "the live layout differs from index.yml: 0 lines only in index.yml, 3 only live; the first at line 4: "
         "\"  t_user:\" only live; besides, CRLF line ends at line 1"},
        {"a change, a mark and no final line feed", "\xEF\xBB\xBF" + head + "  t_user:", kLive,
         "the live layout differs from index.yml: 0 lines only in index.yml, 2 only live; the first at line 5: "
         "\"    idx_region: region_id\" only live; besides, a byte-order mark and a final line feed missing, the "
         "first at line 1"},
        // A carriage return that ends no line is a byte of the line.
        {"a carriage return inside a line", head + "  t_user:\r \n    idx_region: region_id\n    uk_email: email\n",
         kLive,
         "the live layout differs from index.yml: 1 line only in index.yml, 1 only live; the first at line 4: "
         "\"  t_user:\r \" only in index.yml"},
    };
    for (const DescribeCase& c : cases) {
        const StrictDiff diff = CompareStrict(c.Reference, c.Live);
        EXPECT_EQ(gate::DescribeDifference(diff), c.Description) << c.Name;
    }
}

TEST(StrictDiff, ExcerptIsAUnifiedDiffWithNotes) {
    const std::string reference =
        "TABLE_INDEX:\n  a:\n    i: x\n  b:\n    i: x\n  c:\n    i: x\n  d:\n    i: x\n  e:\n    i: x\n  f:\r\n"
        "    i: x\n";
    const std::string live =
        "TABLE_INDEX:\n  a:\n    i: y\n  b:\n    i: x\n  c:\n    i: x\n  d:\n    i: x\n  e:\n"
        "    i: x\n  f:\n    i: x\n  g:\n    i: x\n";
    const std::vector<std::string> expected = {
        "--- index.yml",
        "+++ live layout",
        "@@ -1,6 +1,6 @@",
        " TABLE_INDEX:",
        "   a:",
        "-    i: x",
        "+    i: y",
        "   b:",
        "     i: x",
        "   c:",
        "@@ -11,3 +11,5 @@",
        "     i: x",
        "   f:",
        "     i: x",
        "+  g:",
        "+    i: x",
        "index.yml line 12: 1 line from here end in CRLF",
    };
    EXPECT_EQ(gate::DiffExcerpt(CompareStrict(reference, live)), expected);

    // Past its bound the excerpt says how much it left out.
    const std::vector<std::string> cut = gate::DiffExcerpt(CompareStrict(reference, live), 4);
    ASSERT_EQ(cut.size(), 2u + 4u + 1u + 1u);
    EXPECT_EQ(cut[6], "... 10 more lines of the difference");
}

TEST(StrictDiff, OneMessagePerRunAtItsLine) {
    const std::string reference = "TABLE_INDEX:\n  a:\n    i: x\n  b:\n    i: x\n";
    const std::string live = "TABLE_INDEX:\n  a:\n    i: y\n  b:\n    i: x\n  c:\n    i: x\n";
    const std::vector<gate::LineMessage> messages = gate::DifferenceMessages(CompareStrict(reference + "x", live));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Line, 3u);
    EXPECT_EQ(
        messages[0].Message,
        "strict gate: 1 line only in index.yml here, 1 only live instead; the first: \"    i: x\", live \"    i: y\"");
    // "x" has no line feed: after the runs' line 6, where the live lines would stand.
    EXPECT_EQ(messages[1].Line, 6u);
    EXPECT_EQ(messages[1].Message,
              "strict gate: 1 line only in index.yml here, 2 only live instead; the first: \"x\", "
              "live \"  c:\"");
    EXPECT_EQ(messages[2].Line, 6u);
    EXPECT_EQ(messages[2].Message, "strict gate: a final line feed missing, which the export does not write");

    // Lines live after index.yml's last stand at its last line.
    const std::vector<gate::LineMessage> after =
        gate::DifferenceMessages(CompareStrict(reference, reference + "  c:\n"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Line, 5u);
    EXPECT_EQ(after[0].Message, "strict gate: 1 line only live, which would stand here; the first: \"  c:\"");
}

// Applies the runs to index.yml's lines: the result must be the live lines.
std::vector<std::string_view> Rebuilt(const StrictDiff& diff) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (const gate::ChangedRun& run : diff.Runs) {
        EXPECT_LE(at, run.RefFirst);
        for (; at < run.RefFirst; ++at) out.push_back(diff.Reference[at]);
        for (std::size_t i = 0; i < run.LiveCount; ++i) out.push_back(diff.Live[run.LiveFirst + i]);
        at = run.RefFirst + run.RefCount;
    }
    for (; at < diff.Reference.size(); ++at) out.push_back(diff.Reference[at]);
    return out;
}

// Ends every line in a line feed, the last included; no lines give an empty text rather than one
// blank line.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(StrictDiff, RunsRebuildTheLiveLinesWithAtMostTheEditsMade) {
    // The fixed seed makes every run draw the same files. Plain remainders are used because the
    // sequence of mt19937 is set by the standard, while the results of the library's distributions
    // may differ between platforms.
    std::mt19937 random(20270104);
    struct Shape {
        std::size_t Lines;
        std::size_t Edits;
    };
    // Small and large files, few and many edits (past the bound where the
    // runs are no longer lined up one by one), an empty side.
    const Shape shapes[] = {{0, 0}, {0, 5}, {1, 1}, {12, 3}, {40, 20}, {300, 1}, {3000, 10}, {2500, 2500}, {50, 50}};
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> reference;
            // Only seven different lines exist, so long files are full of repeats and the
            // comparison has many ways to line them up.
            for (std::size_t i = 0; i < shape.Lines; ++i)
                reference.push_back("    idx_" + std::to_string(random() % 7));
            std::vector<std::string> live = reference;
            for (std::size_t e = 0; e < shape.Edits; ++e) {
                // The position may equal the size, which means the end: there a line can be
                // inserted but none erased. An empty file takes an insertion at 0.
                const std::size_t at = live.empty() ? 0 : random() % (live.size() + 1);
                if (!live.empty() && at < live.size() && random() % 2 == 0) {
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                } else {
                    live.insert(live.begin() + static_cast<std::ptrdiff_t>(at), "  t_" + std::to_string(random() % 5));
                }
            }
            const std::string referenceText = Join(reference);
            const std::string liveText = Join(live);
            const StrictDiff diff = CompareStrict(referenceText, liveText);
            const std::vector<std::string_view> rebuilt = Rebuilt(diff);
            EXPECT_EQ(std::vector<std::string_view>(diff.Live.begin(), diff.Live.end()), rebuilt)
                << shape.Lines << " lines, " << shape.Edits << " edits";
            if (!diff.Coarse) {
                // An edit adds at most one line to either count, and erasing a line inserted
                // earlier takes one away, so the edits made are an upper bound, not an exact
                // figure. With Coarse set this bound is not required, but the runs must still
                // rebuild the live lines.
                EXPECT_LE(diff.OnlyReference + diff.OnlyLive, shape.Edits);
            }
            // Join writes the same line ends on both sides, so the texts are equal exactly when
            // their lines are.
            EXPECT_EQ(diff.SameLines(), referenceText == liveText);
        }
    }
}

}  // namespace
