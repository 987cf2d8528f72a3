// The walk on its own (walk.h), through the dump of its events
// (support/walk_dump.h): the nodes in order with their lines, tags and
// places in the input, aliases replayed as the nodes they stand for, and the
// budgets at their edges. The dump is tested first, on nodes made by hand.
#include "util/yaml/walk.h"

#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "support/walk_dump.h"

namespace {

using testsupport::Walk;
using testsupport::WalkDump;
using util::yaml::InputRef;
using util::yaml::NodeKind;
using util::yaml::NodeView;

TEST(WalkDump, WritesEachEventAsALine) {
    WalkDump dump;
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    EXPECT_TRUE(dump.Begin(NodeView{.Kind = NodeKind::Mapping, .Line = 1}));
    dump.Begin(NodeView{.Kind = NodeKind::Scalar, .Plain = true, .Line = 1, .Text = "", .Input = {}});
    dump.Begin(
        NodeView{.Kind = NodeKind::Scalar, .Line = 4294967295u, .Tag = "!t", .Text = "a b", .Input = InputRef::At(0)});
    EXPECT_TRUE(dump.Begin(NodeView{.Kind = NodeKind::Sequence, .Line = 2, .Tag = "tag:yaml.org,2002:seq"}));
    dump.Begin(NodeView{.Kind = NodeKind::Scalar, .Line = 3, .Text = everyByte.substr(0, 0x21)});
    dump.Begin(NodeView{.Kind = NodeKind::Scalar, .Line = 3, .Text = everyByte.substr(0x21)});
    EXPECT_FALSE(dump.Begin(NodeView{.Kind = NodeKind::Mapping, .Line = 4, .Tag = "!skip"}));
    dump.End();
    dump.End();
    std::string high;
    for (int b = 0x80; b < 256; ++b) high += static_cast<char>(b);
    EXPECT_EQ(dump.Text(),
              "+MAP 1\n"
              "=VAL 1 :\n"
              "=VAL 4294967295 <!t> \"a b @0\n"
              "+SEQ 2 <tag:yaml.org,2002:seq>\n"
              "=VAL 3 \"\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0B\\x0C\\r\\x0E\\x0F"
              "\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F \n"
              "=VAL 3 \"!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]^_`"
              "abcdefghijklmnopqrstuvwxyz{|}~\\x7F" +
                  high +
                  "\n"
                  "+MAP 4 <!skip> skip\n"
                  "-SEQ\n"
                  "-MAP\n");
}

struct Case {
    const char* Name;
    std::string Input;
    std::string Dump;
    std::string Error = {};
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const testsupport::Walked walked = Walk(c.Input);
        EXPECT_EQ(walked.Dump, c.Dump);
        EXPECT_EQ(walked.Error, c.Error);
    }
}

TEST(Walk, NodesInOrder) {
    RunCases({
        {"no bytes", "", ""},
        {"comments only", "# a\n\n# b\n", ""},
        {"an empty document", "---\n", "=VAL 2 :\n"},
        {"a scalar document", "abc", "=VAL 1 :abc @0\n"},
        {"block collections, lines from 1", "a: 1\nb:\n  - x\n  - y\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 :1 @3\n=VAL 2 :b @5\n+SEQ 3\n=VAL 3 :x @12\n=VAL 4 :y @18\n-SEQ\n-MAP\n"},
        {"an empty value", "a:\n", "+MAP 1\n=VAL 1 :a @0\n=VAL 1 :\n-MAP\n"},
        {"flow collections", "{a: [1, 2], b: {}}",
         "+MAP 1\n=VAL 1 :a @1\n+SEQ 1\n=VAL 1 :1 @5\n=VAL 1 :2 @8\n-SEQ\n=VAL 1 :b @12\n+MAP 1\n-MAP\n-MAP\n"},
        {"a collection as key", "? [k]\n: v\n", "+MAP 1\n+SEQ 1\n=VAL 1 :k @3\n-SEQ\n=VAL 2 :v @8\n-MAP\n"},
        {"tags as libyaml gives them", "a: !!str b\nc: !local {}\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 <tag:yaml.org,2002:str> :b @9\n=VAL 2 :c @11\n+MAP 2 <!local>\n-MAP\n-MAP\n"},
        {"a collection the sink skips", "a: !skip {b: [c]}\nd: e\n",
         "+MAP 1\n=VAL 1 :a @0\n+MAP 1 <!skip> skip\n=VAL 2 :d @18\n=VAL 2 :e @21\n-MAP\n"},
        {"only the first document", "a\n---\nb\n", "=VAL 1 :a @0\n"},
        {"a syntax error after nodes handed over", "a: [b\n", "+MAP 1\n=VAL 1 :a @0\n+SEQ 1\n=VAL 1 :b @4\n",
         "yaml: line 2: did not find expected ',' or ']'"},
        {"a byte-order mark: places count from the first byte",
         "\xEF\xBB\xBF"
         "a: b",
         "+MAP 1\n=VAL 1 :a @3\n=VAL 1 :b @6\n-MAP\n"},
    });
}

// Where a scalar's text stands in the input (walk.cpp's PlaceOf), one row of
// its table and one way of standing nowhere per case: the value of `k`.
TEST(Walk, TextPlaces) {
    const auto value = [](const std::string& line) { return "+MAP 1\n=VAL 1 :k @0\n" + line + "\n-MAP\n"; };
    RunCases({
        {"plain", "k: abc", value("=VAL 1 :abc @3")},
        {"plain, a comment after it", "k: abc # c", value("=VAL 1 :abc @3")},
        {"single-quoted", "k: 'abc'", value("=VAL 1 \"abc @4")},
        {"double-quoted, checked", "k: \"abc\"", value("=VAL 1 \"abc @4")},
        {"double-quoted, an escape as long as it gives", "k: \"a\\Nb\"",
         value("=VAL 1 \"a\xC2\x85"
               "b")},
        {"double-quoted, a shorter escape", "k: \"a\\tb\"", value("=VAL 1 \"a\\tb")},
        {"an anchor before a plain one", "k: &x abc", value("=VAL 1 :abc @6")},
        {"a tag before a quoted one", "k: !t 'abc'", value("=VAL 1 <!t> \"abc @7")},
        {"a doubled quote", "k: 'a''b'", value("=VAL 1 \"a'b")},
        {"folded over two lines", "k: a\n  b", "+MAP 1\n=VAL 1 :k @0\n=VAL 1 :a b\n-MAP\n"},
        {"a literal block", "k: |\n  a\n", "+MAP 1\n=VAL 1 :k @0\n=VAL 1 \"a\\n\n-MAP\n"},
        {"empty", "k: ''", value("=VAL 1 \"")},
        {"after a byte that is not ASCII", "é: abc\nk: v\n",
         "+MAP 1\n=VAL 1 :é\n=VAL 1 :abc\n=VAL 2 :k\n=VAL 2 :v\n-MAP\n"},
        {"UTF-16", std::string("\xFF\xFEk\0:\0 \0v\0", 10), "+MAP 1\n=VAL 1 :k\n=VAL 1 :v\n-MAP\n"},
    });
}

TEST(Walk, AliasesReplayTheirNodes) {
    RunCases({
        {"a scalar, at the alias's line, kept where it stands", "a: &x v\nb: *x\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 :v @6\n=VAL 2 :b @8\n=VAL 2 :v @6\n-MAP\n"},
        {"a copied text replayed", "a: &x 'it''s'\nb: *x\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 \"it's\n=VAL 2 :b @14\n=VAL 2 \"it's\n-MAP\n"},
        {"a mapping: its start at the alias's line, its nodes at their own", "a: &m {k: v}\nb: *m\n",
         "+MAP 1\n=VAL 1 :a @0\n+MAP 1\n=VAL 1 :k @7\n=VAL 1 :v @10\n-MAP\n"
         "=VAL 2 :b @13\n+MAP 2\n=VAL 1 :k @7\n=VAL 1 :v @10\n-MAP\n-MAP\n"},
        {"an alias inside an anchored node, replayed inside its replay", "a: &s v\nb: &m [*s, w]\nc: *m\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 :v @6\n=VAL 2 :b @8\n+SEQ 2\n=VAL 2 :v @6\n=VAL 2 :w @19\n-SEQ\n"
         "=VAL 3 :c @22\n+SEQ 3\n=VAL 2 :v @6\n=VAL 2 :w @19\n-SEQ\n-MAP\n"},
        {"a collection the sink skips, skipped again in the replay", "a: &m [!skip {k: [v]}, w]\nb: *m\n",
         "+MAP 1\n=VAL 1 :a @0\n+SEQ 1\n+MAP 1 <!skip> skip\n=VAL 1 :w @23\n-SEQ\n"
         "=VAL 2 :b @26\n+SEQ 2\n+MAP 1 <!skip> skip\n=VAL 1 :w @23\n-SEQ\n-MAP\n"},
        {"an alias in a skipped collection is not replayed", "a: &m {k: v}\nb: !skip [*m]\n",
         "+MAP 1\n=VAL 1 :a @0\n+MAP 1\n=VAL 1 :k @7\n=VAL 1 :v @10\n-MAP\n=VAL 2 :b @13\n+SEQ 2 <!skip> skip\n-MAP\n"},
        {"an anchored collection tagged, the tag replayed", "a: &m !t [x]\nb: *m\n",
         "+MAP 1\n=VAL 1 :a @0\n+SEQ 1 <!t>\n=VAL 1 :x @10\n-SEQ\n=VAL 2 :b @13\n+SEQ 2 <!t>\n=VAL 1 :x "
         "@10\n-SEQ\n-MAP\n"},
        {"an anchored key", "&k a: 1\n*k : 2\n",
         "+MAP 1\n=VAL 1 :a @3\n=VAL 1 :1 @6\n=VAL 2 :a @3\n=VAL 2 :2 @13\n-MAP\n"},
        {"an anchor named again stands for the later node", "a: &x 1\nb: &x 2\nc: *x\n",
         "+MAP 1\n=VAL 1 :a @0\n=VAL 1 :1 @6\n=VAL 2 :b @8\n=VAL 2 :2 @14\n=VAL 3 :c @16\n=VAL 3 :2 @14\n-MAP\n"},
        {"an anchor names its node only once complete", "a: &x [*x]\n", "+MAP 1\n=VAL 1 :a @0\n+SEQ 1\n",
         "yaml: line 1: unknown anchor 'x' referenced"},
        {"an alias of no anchor", "a: *nope\n", "+MAP 1\n=VAL 1 :a @0\n",
         "yaml: line 1: unknown anchor 'nope' referenced"},
    });
}

// A document of `k` scalars in an anchored sequence, `m` aliases of it and
// `p` more scalars: 7 + k + m * (1 + k) + p nodes once expanded, from
// 7 + k + m + p written.
std::string Expanded(std::size_t k, std::size_t m, std::size_t p) {
    std::string s = "a: &a [";
    for (std::size_t i = 0; i < k; ++i) s += i == 0 ? "x" : ",x";
    s += "]\nb: [";
    for (std::size_t i = 0; i < m; ++i) s += i == 0 ? "*a" : ",*a";
    s += "]\nc: [";
    for (std::size_t i = 0; i < p; ++i) s += i == 0 ? "x" : ",x";
    return s + "]\n";
}

// An anchored scalar of `size` letters, `aliases` aliases of it and a
// scalar of `more` letters: 3 + (1 + aliases) * size + more bytes of text
// once expanded (the keys a, b and c are a byte each).
std::string Repeated(std::size_t size, std::size_t aliases, std::size_t more) {
    std::string s = "a: &a " + std::string(size, 'a') + "\nb: [";
    for (std::size_t i = 0; i < aliases; ++i) s += i == 0 ? "*a" : ", *a";
    return s + "]\nc: " + std::string(more, 'c') + "\n";
}

// The last event handed over, as the dump writes it but for a scalar's text,
// given by its size: the budgets' documents hand over a million nodes and
// 64 MiB of text, too much to write out.
class LastEvent final : public util::yaml::NodeSink {
public:
    bool Begin(const NodeView& node) override {
        if (node.Kind == NodeKind::Scalar) {
            Line = "=VAL " + std::to_string(node.Line) + " (" + std::to_string(node.Text.size()) + " bytes)";
            return false;
        }
        const bool mapping = node.Kind == NodeKind::Mapping;
        Line = (mapping ? "+MAP " : "+SEQ ") + std::to_string(node.Line);
        ends_.push_back(mapping ? "-MAP" : "-SEQ");
        return true;
    }
    void End() override {
        Line = ends_.back();
        ends_.pop_back();
    }
    std::string Line;

private:
    std::vector<std::string> ends_;
};

TEST(Walk, Budgets) {
    using util::yaml::kMaxDepth;
    using util::yaml::kMinExpansionBudget;
    using util::yaml::kMinExpansionBytes;
    ASSERT_EQ(kMinExpansionBudget, 1'000'000u);
    ASSERT_EQ(kMinExpansionBytes, 64u << 20);
    const std::string nodes = "yaml: document has more than 1000000 nodes once its aliases are expanded";
    const std::string bytes = "yaml: document has more than 67108864 bytes of text once its aliases are expanded";
    struct BudgetCase {
        const char* Name;
        std::string Input;
        std::string Error;
        std::string LastLine;  // what was handed over last (LastEvent)
    };
    const std::size_t letters = (kMinExpansionBytes - 64) / 64;  // 1,048,575
    const std::string anchored = "=VAL 2 (1048575 bytes)";       // the anchored scalar, replayed at line 2
    const BudgetCase cases[] = {
        {"as deep as allowed", std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'), "", "-SEQ"},
        {"a level deeper", std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
         "yaml: line 1: document nested deeper than 1000 levels", "+SEQ 1"},
        {"nodes: at the budget", Expanded(999, 998, 994), "", "-MAP"},
        {"nodes: one past it, told at the end", Expanded(999, 998, 995), nodes, "-MAP"},
        // 5 + 997 + 1001 * 998 nodes: the last alias (the document's last
        // node, no "c" after it) brings them to the ceiling, not past it.
        {"nodes: at the ceiling by the last alias", Expanded(997, 1001, 0).substr(0, Expanded(997, 1001, 0).size() - 6),
         "", "-MAP"},
        // The last alias replayed whole is the 998th: the 999th passes the
        // ceiling (1,000,000 nodes).
        {"nodes: past the ceiling at an alias, nothing more handed over", Expanded(999, 1001, 1), nodes, "-SEQ"},
        {"bytes: at the budget", Repeated(letters, 63, 61), "", "-MAP"},
        {"bytes: one past it", Repeated(letters, 63, 62), bytes, "-MAP"},
        // The last alias replayed is the 63rd: the 64th passes the budget.
        {"bytes: past it at an alias, nothing more handed over", Repeated(letters, 64, 1), bytes, anchored},
        {"bytes, then nodes past their budget: the nodes are told",
         Repeated(letters, 64, 1) + "d: " + Expanded(999, 1001, 1).substr(3), nodes, anchored},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LastEvent last;
        const util::Status status = util::yaml::WalkFirstDocument(c.Input, last);
        EXPECT_EQ(testsupport::ErrorText(status), c.Error);
        EXPECT_EQ(last.Line, c.LastLine);
    }
}

}  // namespace
