// The YAML reading rules, through app.yml's record (DecodeConfig) and a small
// schema with a map of tables.
#include "util/yaml/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/config/config.h"
#include "util/yaml/scalar.h"
#include "util/yaml/walk.h"
#include "yaml/yaml_inputs.h"

namespace {

using testsupport::ErrorText;

using testsupport::AliasBomb;
using util::Config;
using util::DecodeConfig;

// Members are filled by position, so a case names texts up to the last one it needs: {"a", "",
// "b"} wants Dsn "a", Handlers empty, Level "b", and File empty by default. A key left unread and
// a key read as an empty text look the same here.
struct Want {
    std::string Dsn = {};
    std::string Handlers = {};
    std::string Level = {};
    std::string File = {};
};

// EXPECT rather than ASSERT, so one case reports each field that differs and not just the first.
void ExpectConfig(const Config& got, const Want& want) {
    EXPECT_EQ(got.Dsn, want.Dsn);
    EXPECT_EQ(got.Log.Handlers, want.Handlers);
    EXPECT_EQ(got.Log.Level, want.Level);
    EXPECT_EQ(got.Log.File, want.File);
}

// Rows are written as brace lists in this order, so a new field belongs at the end, or every table
// below has to change.
struct Case {
    const char* Name;
    std::string Input;
    Want Wanted;
    std::string Error;  // empty: no error
};

// Both the error text and the decoded record are compared in each case, also where an error is
// expected. That is how the tables tell problems that leave the rest of the record decoded from
// errors that decode nothing.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new record for each case: a text left by the case before would hide a key that was not
        // read.
        Config config;
        const util::Status status = DecodeConfig(c.Input, config);
        EXPECT_EQ(ErrorText(status), c.Error);
        ExpectConfig(config, c.Wanted);
    }
}

// Ends in the two blanks that indent the first problem. Cases with several problems write the line
// break and the blanks of the later ones themselves.
constexpr const char* kUnmarshal = "yaml: unmarshal errors:\n  ";

// A scalar reaches the record as its text and not as the value its tag suggests: 0x1F is not
// turned into 31 and 1.50 keeps its last zero. Only YAML's own rules for quotes, escapes, folding
// and block texts change what was written.
TEST(DecodeConfig, TextsAsWritten) {
    RunCases({
        {"all keys",
         "log:\n  handlers: console,file\n  level: info\n  file: app.log\ndsn: root:pw@tcp(db:3306)/qan_fat\n",
         {"root:pw@tcp(db:3306)/qan_fat", "console,file", "info", "app.log"},
         ""},
        {"int", "dsn: 5\n", {"5"}, ""},
        {"bool", "dsn: true\n", {"true"}, ""},
        {"hex int", "dsn: 0x1F\n", {"0x1F"}, ""},
        {"float as written", "dsn: 1.50\n", {"1.50"}, ""},
        {"timestamp as written", "dsn: 2001-12-14 21:59:43.10 -5\n", {"2001-12-14 21:59:43.10 -5"}, ""},
        {"single quoted keeps blanks", "dsn: '  a ''b''  '\n", {"  a 'b'  "}, ""},
        {"double quoted escapes", "dsn: \"a\\tb\\u00e9\"\n", {"a\tb\xC3\xA9"}, ""},
        {"quoted empty is an empty text", "dsn: ''\n", {""}, ""},
        {"quoted null word is text", "dsn: \"~\"\n", {"~"}, ""},
        {"plain folded over lines", "dsn: a\n  b\n\n  c\n", {"a b\nc"}, ""},
        {"literal block", "dsn: |\n  a\n  b\n", {"a\nb\n"}, ""},
        {"folded block", "dsn: >-\n  a\n  b\n", {"a b"}, ""},
        {"explicit tag keeps the text", "dsn: !!int 12\n", {"12"}, ""},
        {"custom tag keeps the text", "dsn: !secret x\n", {"x"}, ""},
        {"quoted keys match", "\"dsn\": a\n'log': {'level': b}\n", {"a", "", "b"}, ""},
        {"flow mapping", "{dsn: a, log: {file: f}}", {"a", "", "", "f"}, ""},
        {"non-ASCII text", "dsn: 数据库\n", {"数据库"}, ""},
        {"CRLF line ends", "dsn: a\r\nlog:\r\n  level: b\r\n", {"a", "", "b"}, ""},
    });
}

// A null for a text or a group is no error and leaves the fields empty. Since the record starts
// empty, these cases don't show whether a null would clear an earlier text. Keys match by exact
// case and only in their own mapping, and "<<" merges nothing: the level of the aliased group
// stays unread while the file beside it is read.
TEST(DecodeConfig, KeysAndNulls) {
    RunCases({
        {"no bytes", "", {}, ""},
        {"comments and blank lines", "# nothing\n\n   \n# here\n", {}, ""},
        {"empty document", "---\n", {}, ""},
        {"document that is null", "~\n", {}, ""},
        {"key case differs", "DSN: a\nDsn: b\nLog:\n  level: c\n", {}, ""},
        {"log keys at the top level", "handlers: a\nlevel: b\nfile: c\n", {}, ""},
        {"unknown keys", "other: [1, 2]\nmore: {a: b}\ndsn: x\n", {"x"}, ""},
        {"empty value", "dsn:\n", {}, ""},
        {"tilde", "dsn: ~\n", {}, ""},
        {"null words", "dsn: null\nlog:\n  handlers: Null\n  level: NULL\n", {}, ""},
        {"null-like words that are text", "dsn: nULL\nlog:\n  level: none\n", {"nULL", "", "none"}, ""},
        {"tagged null", "dsn: !!null x\n", {}, ""},
        {"tagged text null word", "dsn: !!str null\n", {"null"}, ""},
        {"null log group", "log: ~\ndsn: x\n", {"x"}, ""},
        {"null keys skipped", "~: a\nnull: b\n?\n: c\ndsn: x\n", {"x"}, ""},
        {"collection key skipped in a record", "? [dsn]\n: a\ndsn: x\n", {"x"}, ""},
        {"merge key is an ordinary key", "base: &b {level: debug}\nlog:\n  <<: *b\n  file: f\n", {"", "", "", "f"}, ""},
    });
}

// Reading has to stop at the marker that ends the first document. Broken syntax or bytes after it,
// even on the marker's own line, must not turn a good first document into an error. The byte-order
// mark is a literal of its own because "\xBF" followed directly by the d of dsn would be taken as
// one longer hex escape.
TEST(DecodeConfig, Documents) {
    RunCases({
        {"second document ignored", "dsn: a\n---\ndsn: b\n", {"a"}, ""},
        {"explicit first document", "---\ndsn: a\n...\ndsn: b\n", {"a"}, ""},
        {"syntax error after the marker", "dsn: a\n--- [\n", {"a"}, ""},
        {"bad bytes after the marker", "dsn: a\n---\n\xFF\xFE\x01\n", {"a"}, ""},
        {"bad bytes on the marker line", "dsn: a\n--- \xFF\n", {"a"}, ""},
        {"first document empty", "---\n---\ndsn: b\n", {}, ""},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "dsn: a\n",
         {"a"},
         ""},
    });
}

// UTF-16 with a byte-order mark, from UTF-8 text.
std::string Utf16(std::string_view utf8, bool bigEndian) {
    // Whole code points are gathered first, since a character above U+FFFF takes two units in
    // UTF-16. The input has to be well-formed UTF-8: continuation bytes are read without a check
    // of their form or of the end of the text.
    std::u32string points;
    // The step is missing from the loop's head because each character moves i by its own length.
    for (std::size_t i = 0; i < utf8.size();) {
        // Where char is signed, a lead byte such as 0xE4 would be negative and pass for ASCII in
        // the comparisons below.
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length: 0xE4, the first byte of 信, is not below 0xE0 but
        // is below 0xF0, so three bytes.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Drops the length bits of the lead byte and keeps its payload: 0xE4 & 0x0F is 4.
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // Each continuation byte adds six bits. For 信 (E4 BF A1) the value goes from 4 to 0x13F to
        // 0x4FE1.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        points += cp;
        i += len;
    }
    std::string out;
    // Writes one 16-bit unit. Bits above the lower sixteen are dropped, so a larger code point
    // must be split before it comes here.
    const auto put = [&](char32_t unit) {
        const char hi = static_cast<char>((unit >> 8) & 0xFF);
        const char lo = static_cast<char>(unit & 0xFF);
        // 0x4FE1 becomes the bytes 4F E1 in big endian and E1 4F in little endian.
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    // The byte-order mark goes through the same function as the text, so it comes out as FE FF or
    // FF FE in step with the order of the units after it.
    put(0xFEFF);
    for (char32_t cp : points) {
        // Above U+FFFF a surrogate pair is needed, high half first. For 😀 (U+1F600) the offset is
        // 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
        if (cp > 0xFFFF) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

TEST(DecodeConfig, Utf16) {
    // Holds characters of one unit and one of a surrogate pair, and a second document, so that the
    // marker must be found in UTF-16 as well. The texts wanted below are UTF-8 whatever the
    // input's encoding.
    const std::string text = "log:\n  level: 信息\ndsn: a😀b\n---\ndsn: c\n";
    RunCases({
        {"little endian", Utf16(text, false), {"a😀b", "", "信息"}, ""},
        {"big endian", Utf16(text, true), {"a😀b", "", "信息"}, ""},
        {"problem lines counted",
         Utf16("dsn: a\nlog: b\n", false),
         {"a"},
         std::string(kUnmarshal) + "line 2: cannot unmarshal !!str `b` into Log"},
    });
}

TEST(DecodeConfig, WrongShapes) {
    RunCases({
        {"list where a text belongs",
         "log:\n  handlers:\n    - a\n    - b\n  level: x\ndsn: d\n",
         {"d", "", "x"},
         std::string(kUnmarshal) + "line 3: cannot unmarshal !!seq into string"},
        {"flow list",
         "dsn: [a]\nlog: {file: f}\n",
         {"", "", "", "f"},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!seq into string"},
        {"mapping where a text belongs",
         "dsn:\n  a: b\n",
         {},
         std::string(kUnmarshal) + "line 2: cannot unmarshal !!map into string"},
        {"log as a plain text",
         "log: console\ndsn: d\n",
         {"d"},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!str `console` into Log"},
        {"log as a list",
         "log: [a]\ndsn: d\n",
         {"d"},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!seq into Log"},
        {"document as a text",
         "hello\n",
         {},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!str `hello` into Config"},
        {"document as a list", "\n- dsn\n", {}, std::string(kUnmarshal) + "line 2: cannot unmarshal !!seq into Config"},
        {"problems in order",
         "log: x\ndsn: [a]\n",
         {},
         std::string(kUnmarshal) +
             "line 1: cannot unmarshal !!str `x` into Log\n  line 2: cannot unmarshal !!seq into string"},
    });
}

// Log takes a mapping, so any scalar put there comes back in the problem with its resolved tag and
// an excerpt, and the tag rules can be read off the message. An excerpt of up to ten bytes is
// shown whole; a longer one is cut to seven bytes and three dots. The cut may split a character:
// after 日 and 本, three bytes each, only the first byte of 語 is left.
TEST(DecodeConfig, WrongShapeTagsAndExcerpts) {
    struct TagCase {
        const char* Name;
        std::string Value;  // the value of `log`
        std::string Shown;  // tag and excerpt as the problem shows them
    };
    // Most forms come with a near miss that falls back to !!str, such as 0o70 beside 0o8 or 1_000
    // beside 1_. A change to one form should keep both sides of its edge in the table.
    const TagCase cases[] = {
        {"int", "5", "!!int `5`"},
        {"negative int", "-12", "!!int `-12`"},
        {"octal int", "0o17", "!!int `0o17`"},
        {"float", "1.5e3", "!!float `1.5e3`"},
        {"infinity", "-.inf", "!!float `-.inf`"},
        {"bool", "True", "!!bool `True`"},
        {"bool word", "off", "!!bool `off`"},
        {"date", "2023-03-05", "!!timestamp `2023-03-05`"},
        {"date and time", "2001-12-14t21:59:43.10-05:00", "!!timestamp `2001-12...`"},
        {"version is text", "1.2.3", "!!str `1.2.3`"},
        {"quoted number is text", "\"5\"", "!!str `5`"},
        {"explicit tag", "!!str 5", "!!str `5`"},
        {"custom tag", "!custom x", "!custom `x`"},
        {"verbatim tag", "!<tag:example.com,2024:t> x", "tag:example.com,2024:t `x`"},
        {"non-specific tag", "! 5", "!!str `5`"},
        {"tagged mapping", "!!set {a: b}", "!!set"},  // not a record's wrong shape: decoded (below)
        {"ten bytes whole", "0123456789", "!!int `0123456789`"},
        {"eleven bytes cut", "abcdefghijk", "!!str `abcdefg...`"},
        {"cut counts bytes", "'日本語です'", "!!str `\xE6\x97\xA5\xE6\x9C\xAC\xE8...`"},
        {"line breaks kept", "\"a\\nb\"", "!!str `a\nb`"},
        // At the edges of each plain form. Integers: each base's lowest and
        // highest digit, and one past it.
        {"octal with 0 and 7", "0o70", "!!int `0o70`"},
        {"octal 8", "0o8", "!!str `0o8`"},
        {"hex with 0, 9, a and F", "0x09aF", "!!int `0x09aF`"},
        {"hex g", "0x1g", "!!str `0x1g`"},
        {"binary 1 and 0", "0b10", "!!int `0b10`"},
        {"binary 2", "0b12", "!!str `0b12`"},
        {"digits with separators", "1_000", "!!int `1_000`"},
        {"separator last", "1_", "!!str `1_`"},
        {"base prefix alone", "0x", "!!str `0x`"},
        // floats
        {"point and digits", ".5", "!!float `.5`"},
        {"exponent without digits", "1e", "!!str `1e`"},
        {"exponent with a sign", "1.0e-3", "!!float `1.0e-3`"},
        // timestamps: a date alone needs two-digit months and days; with a
        // time, one digit will do, and the hour may have one; minutes and
        // seconds need two
        {"date of two-digit fields", "2024-01-02", "!!timestamp `2024-01-02`"},
        {"date, one-digit day", "2024-01-2", "!!str `2024-01-2`"},
        {"three-digit year", "202-01-02", "!!str `202-01-02`"},
        {"three-digit month with a time", "2024-001-02 03:04:05", "!!str `2024-00...`"},
        {"three-digit day with a time", "2024-01-002 03:04:05", "!!str `2024-01...`"},
        {"one-digit month with a time", "2024-1-2 3:04:05", "!!timestamp `2024-1-...`"},
        {"one-digit minutes", "2024-01-02 03:4:05", "!!str `2024-01...`"},
        {"one-digit seconds", "2024-01-02 03:04:5", "!!str `2024-01...`"},
        {"three-digit seconds", "2024-01-02 03:04:050", "!!str `2024-01...`"},
        {"no seconds", "2024-01-02 03:04", "!!str `2024-01...`"},
        {"fraction of no digits", "2024-01-02T03:04:05.", "!!timestamp `2024-01...`"},
        {"zone Z after blanks", "2024-01-02 03:04:05 Z", "!!timestamp `2024-01...`"},
        {"zone hours alone", "2024-01-02 03:04:05+1", "!!timestamp `2024-01...`"},
        {"zone one-digit minutes", "2024-01-02 03:04:05+01:3", "!!str `2024-01...`"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Config config;
        const util::Status status = DecodeConfig("log: " + c.Value + "\n", config);
        // A mapping is a shape that Log accepts, whatever its tag, so there is no message to
        // compare and success is the whole check.
        if (c.Shown == "!!set") {
            EXPECT_TRUE(status.ok()) << ErrorText(status);
            continue;
        }
        EXPECT_EQ(ErrorText(status), std::string(kUnmarshal) + "line 1: cannot unmarshal " + c.Shown + " into Log");
    }
}

// A mapping with a repeated key is left out whole: with dsn given twice at the top, even the log
// group written before it stays unread. Repeats inside log cost only that group, and dsn beside it
// is still read. Problems inside a mapping left out this way are not told either, as the list
// given for log in a document with two dsn keys shows.
TEST(DecodeConfig, DuplicateKeys) {
    RunCases({
        {"top-level dsn twice",
         "log:\n  level: x\ndsn: a\ndsn: b\n",
         {},
         std::string(kUnmarshal) + "line 4: mapping key \"dsn\" already defined at line 3"},
        {"inside log only",
         "log:\n  level: a\n  level: b\n  file: f\ndsn: d\n",
         {"d"},
         std::string(kUnmarshal) + "line 3: mapping key \"level\" already defined at line 2"},
        {"one problem per pair",
         "dsn: a\nx: 1\ndsn: b\ndsn: c\n",
         {},
         std::string(kUnmarshal) + "line 3: mapping key \"dsn\" already defined at line 1\n"
                                   "  line 4: mapping key \"dsn\" already defined at line 1\n"
                                   "  line 4: mapping key \"dsn\" already defined at line 3"},
        {"quoted and plain are the same key",
         "dsn: a\n\"dsn\": b\n",
         {},
         std::string(kUnmarshal) + "line 2: mapping key \"dsn\" already defined at line 1"},
        {"number and quoted number are the same key",
         "1: a\n'1': b\ndsn: d\n",
         {},
         std::string(kUnmarshal) + "line 2: mapping key \"1\" already defined at line 1"},
        {"null keys of the same text",
         "~: a\n~: b\ndsn: d\n",
         {},
         std::string(kUnmarshal) + "line 2: mapping key \"~\" already defined at line 1"},
        {"null and quoted null word differ", "~: a\n'~': b\ndsn: d\n", {"d"}, ""},
        {"different null words differ", "~: a\nnull: b\ndsn: d\n", {"d"}, ""},
        {"keys differing in case", "dsn: a\nDSN: b\n", {"a"}, ""},
        {"alias key",
         "x: &k dsn\ndsn: a\n*k : b\n",
         {},
         std::string(kUnmarshal) + "line 3: mapping key \"dsn\" already defined at line 2"},
        {"key text escaped",
         "\"a\\\"b\\\\c\\td\\x01\": 1\n\"a\\\"b\\\\c\\td\\x01\": 2\n",
         {},
         std::string(kUnmarshal) + "line 2: mapping key \"a\\\"b\\\\c\\td\\x01\" already defined at line 1"},
        {"non-ASCII key kept",
         "键: 1\n键: 2\n",
         {},
         std::string(kUnmarshal) + "line 2: mapping key \"键\" already defined at line 1"},
        {"in a skipped mapping not checked", "other: {a: 1, a: 2}\ndsn: d\n", {"d"}, ""},
        {"duplicate and wrong shape in order",
         "log: [x]\nother:\ndsn: a\ndsn: b\n",
         {},
         std::string(kUnmarshal) + "line 4: mapping key \"dsn\" already defined at line 3"},
        {"wrong shape then duplicate inside",
         "dsn: [a]\nlog: {level: a, level: b}\n",
         {},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!seq into string\n"
                                   "  line 2: mapping key \"level\" already defined at line 2"},
    });
}

TEST(DecodeConfig, SyntaxErrorsDecodeNothing) {
    RunCases({
        {"unclosed double quote", "log:\n  level: x\ndsn: \"abc\n", {}, "yaml: line 4: found unexpected end of stream"},
        {"mapping value where none is allowed",
         "dsn: a\nlog: b: c\n",
         {},
         "yaml: line 2: mapping values are not allowed in this context"},
        {"bad indentation", "log:\n  level: a\n file: b\ndsn: x\n", {}, "yaml: line 3: did not find expected key"},
        {"unclosed flow sequence", "dsn: x\nlog: [a, b\n", {}, "yaml: line 3: did not find expected ',' or ']'"},
        {"tab as indentation", "log:\n\tlevel: a\n", {}, "yaml: line 2: found character that cannot start any token"},
        {"invalid UTF-8", "dsn: x\nlog:\n  level: \xFF\n", {}, "yaml: line 3: invalid leading UTF-8 octet"},
        {"control character", "dsn: a\x01\n", {}, "yaml: line 1: control characters are not allowed"},
        {"undefined alias", "dsn: x\nlog: *nope\n", {}, "yaml: line 2: unknown anchor 'nope' referenced"},
    });
}

TEST(DecodeConfig, AnchorsAndAliases) {
    RunCases({
        {"alias to a text", "x: &a hello\ndsn: *a\n", {"hello"}, ""},
        {"alias to a group", "base: &b {level: debug, file: f}\nlog: *b\n", {"", "", "debug", "f"}, ""},
        {"alias to a mapping where a text belongs",
         "m: &m {a: 1}\n\ndsn: *m\n",
         {},
         std::string(kUnmarshal) + "line 3: cannot unmarshal !!map into string"},
        {"alias inside its own anchor", "dsn: &a [*a]\n", {}, "yaml: line 1: unknown anchor 'a' referenced"},
        {"anchor redefined", "a: &x one\nb: &x two\ndsn: *x\n", {"two"}, ""},
    });
}

// The sequences sit in the document's top mapping, so the whole is depth + 1 levels deep. The
// brackets are balanced, which leaves the depth as the only thing to refuse.
std::string Nested(std::size_t depth) { return "dsn: " + std::string(depth, '[') + std::string(depth, ']') + "\n"; }

// The limits are met from both sides. With 999 sequences the top mapping makes 1000 levels, which
// is allowed, so the answer is the ordinary wrong shape for dsn; one sequence more is refused. The
// node budget covers the document as a whole and its message names no line, while the depth error
// names the line where the limit was passed.
TEST(DecodeConfig, HostileInputRefused) {
    RunCases({
        {"alias expansion within budget", AliasBomb(4, "x"), {"d"}, ""},
        {"alias bomb",
         AliasBomb(9, "x"),
         {},
         "yaml: document has more than 1000000 nodes once its aliases are expanded"},
        {"deepest nesting allowed",
         Nested(util::yaml::kMaxDepth - 1),
         {},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!seq into string"},
        {"nesting one level too deep",
         Nested(util::yaml::kMaxDepth),
         {},
         "yaml: line 1: document nested deeper than 1000 levels"},
        {"very deep nesting", Nested(1'000'000), {}, "yaml: line 1: document nested deeper than 1000 levels"},
        {"deep block nesting",
         [] {
             // A lambda called on the spot, since a row of the table has room for an expression
             // but not for a loop.
             std::string s;
             for (int i = 0; i < 2000; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
             return s;
         }(),
         {},
         "yaml: line 1001: document nested deeper than 1000 levels"},
    });
}

TEST(DecodeConfig, ProblemsListBounded) {
    // A key written n times gives n*(n-1)/2 pairs; only the first ones are listed.
    std::string input;
    // 20000 equal keys make 20000 * 19999 / 2 = 199990000 pairs, far too many to list.
    for (int i = 0; i < 20000; ++i) input += "dsn: x\n";
    Config config;
    const std::string text = ErrorText(DecodeConfig(input, config));
    // With 0 as the last position, rfind can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(text.rfind(kUnmarshal, 0), 0u);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // The heading ends in a line break and the text as a whole does not, so the breaks count the
    // lines after the heading: kMaxProblems problems and the closing remark.
    EXPECT_EQ(lines, util::yaml::kMaxProblems + 1);
    // The break at the end of the searched text shows that more lines follow the first pair.
    EXPECT_NE(text.find("\n  line 2: mapping key \"dsn\" already defined at line 1\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.rfind('\n')), "\n  too many problems; the rest are not listed");
    // The repeated key leaves the record out, so not even the first dsn is kept.
    EXPECT_EQ(config.Dsn, "");
}

// Text to (text to text), index.yml's shape, through a small schema of its
// own: what a table, an entry or the whole map becomes.
TEST(Decode, Tables) {
    using testsupport::Tables;
    using util::yaml::Decode;
    using util::yaml::Map;
    using util::yaml::Record;
    // Before is what the map holds when decoding starts and Want what it must hold afterwards,
    // which lets a case tell kept, replaced and emptied tables apart.
    struct TablesCase {
        const char* Name;
        std::string Input;
        Tables Before;
        Tables Want;
        std::string Error;
    };
    // One table that most inputs don't name: if it is still there afterwards, the map was added
    // to; if not, it was replaced or emptied.
    const Tables old = {{"z", {{"i", "old"}}}};
    // The map is merged table by table, but a table that is given replaces the old one whole. A
    // null value is kept as an empty text, a null table as an empty table, and a null map empties
    // the old one. Null keys are dropped without a problem. A wrong value or table costs only its
    // own entry, whereas a repeated key costs the mapping it is in: the one table, or the whole
    // update, which then leaves the map as it was.
    const TablesCase cases[] = {
        {"entries added",
         "m: {t: {a: 1, b: '', c: ~, d: }}\n",
         old,
         {{"t", {{"a", "1"}, {"b", ""}, {"c", ""}, {"d", ""}}}, {"z", {{"i", "old"}}}},
         ""},
        {"a table replaced whole", "m: {z: {j: new}}\n", old, {{"z", {{"j", "new"}}}}, ""},
        {"null table has no entries", "m: {t: ~, u: {}}\n", {}, {{"t", {}}, {"u", {}}}, ""},
        {"null map empties", "m: ~\n", old, {}, ""},
        {"missing key keeps", "other: 1\n", old, old, ""},
        {"null keys dropped", "m: {~: {i: a}, t: {~: a, null: b, NULL: c, x: d}}\n", {}, {{"t", {{"x", "d"}}}}, ""},
        {"numeric keys as text", "m: {12: {1.0: b, true: c}}\n", {}, {{"12", {{"1.0", "b"}, {"true", "c"}}}}, ""},
        {"wrong value left out",
         "m:\n  t:\n    a: [1]\n    b: 2\n",
         {},
         {{"t", {{"b", "2"}}}},
         std::string(kUnmarshal) + "line 3: cannot unmarshal !!seq into string"},
        {"collection key",
         "m:\n  t:\n    ? [k]\n    : v\n    b: 2\n",
         {},
         {{"t", {{"b", "2"}}}},
         std::string(kUnmarshal) + "line 3: cannot unmarshal !!seq into string"},
        {"scalar where a table belongs",
         "m: {t: abc, u: {i: x}}\n",
         {},
         {{"u", {{"i", "x"}}}},
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!str `abc` into map[string]string"},
        {"scalar where the map belongs", "m: abc\n", old, old,
         std::string(kUnmarshal) + "line 1: cannot unmarshal !!str `abc` into map[string]map[string]string"},
        {"duplicates in a table leave it out",
         "m: {t: {a: 1, b: 2, a: 3}, u: {}}\n",
         old,
         {{"u", {}}, {"z", {{"i", "old"}}}},
         std::string(kUnmarshal) + "line 1: mapping key \"a\" already defined at line 1"},
        {"duplicate tables keep the map", "m: {t: {}, u: {}, t: {i: x}}\n", old, old,
         std::string(kUnmarshal) + "line 1: mapping key \"t\" already defined at line 1"},
    };
    for (const TablesCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filled before decoding, because the outcome depends on what was there: the schema below
        // writes into this same object.
        util::yaml::TextMapMap tables = testsupport::MakeTextMapMap(c.Before);
        const util::Status status = Decode(c.Input, Record("Doc", {{"m", Map(tables)}}));
        EXPECT_EQ(ErrorText(status), c.Error);
        // Checked after an error too, since entries without a problem are still stored.
        EXPECT_EQ(testsupport::AsTables(tables), c.Want);
    }
}

// Asks the resolver directly, without a document around the text, so that forms such as the empty
// text can be tried alone.
TEST(ResolvePlainTag, Forms) {
    struct TagCase {
        const char* Text;
        const char* Tag;
    };
    // Many near misses use the character next to a range in ASCII: @ and G stand just outside A to
    // F, g just after f, and the colon just after 9, so a comparison off by one would show. The
    // rest fix choices that are easy to upset: No is a bool but y is text, an infinity may have a
    // sign but .nan may not, and 2023-3-5 is a timestamp only when a time follows.
    const TagCase cases[] = {
        // clang-format off
        {"", "!!null"},           {"~", "!!null"},          {"Null", "!!null"},         {"nuLL", "!!str"},
        {"TRUE", "!!bool"},       {"tRUE", "!!str"},        {"No", "!!bool"},           {"y", "!!str"},
        {"0", "!!int"},           {"+17", "!!int"},         {"1_000", "!!int"},         {"1__", "!!str"},
        {"0x", "!!str"},          {"0xfF", "!!int"},        {"0b101", "!!int"},         {"0o8", "!!str"},
        {"0123", "!!int"},        {"1.", "!!float"},        {".5", "!!float"},          {".", "!!str"},
        {"1e5", "!!float"},       {"1e", "!!str"},          {"-1.5E-3", "!!float"},     {".NaN", "!!float"},
        {"+.inf", "!!float"},     {"-.nan", "!!str"},       {"2023-03-05", "!!timestamp"}, {"2023-3-5", "!!str"},
        {"2023-3-5 1:02:03", "!!timestamp"},                {"2001-12-14T21:59:43Z", "!!timestamp"},
        {"2001-12-14 21:59:43 +05:30", "!!timestamp"},     {"2001-12-14 21:59", "!!str"},
        {"1,2", "!!str"},         {"12:30", "!!str"},         {"2001-12-", "!!str"},      {"2001-12-1", "!!str"},
        {"2001-12-1T1:02:03", "!!timestamp"},               {"2001-12-14 21:59:43.", "!!timestamp"},
        {"0xA", "!!int"},         {"0xa", "!!int"},         {"0xF0", "!!int"},          {"0xG", "!!str"},
        {"0x@", "!!str"},         {"0xg", "!!str"},         {"2001-12-14T:59:43", "!!str"},
        {"2001-12-14 :59:43", "!!str"},                     {"2001-12-14T1:5:43", "!!str"},
        {"2001-12-14 21:59:43 +05:300", "!!str"},           {"2001-12-14 21:59:43 +5", "!!timestamp"},
        // clang-format on
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(util::yaml::ResolvePlainTag(c.Text), c.Tag);
    }
}

}  // namespace
