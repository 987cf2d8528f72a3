/*
 * Two ways of making text printable are compared with exact results. Quote wraps its input in
 * double quotes and escapes it in full; PeerText adds no quotes, can keep line feeds and tabs, and
 * limits the length. Both leave ordinary UTF-8 letters as they are and show invalid bytes as
 * hexadecimal.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesWhatIsNotPlainlyPrintable) {
    struct Case {
        const char* Name;
        std::string In;
        std::string Want;
    };
    const Case cases[] = {
        {"plain", "TABLE_NAME", "\"TABLE_NAME\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("\n\t\r\0\x1b", 5), "\"\\n\\t\\r\\x00\\x1b\""},
        {"utf8 kept", "索引", "\"索引\""},
        {"invalid utf8", "\xff\xfe", "\"\\xff\\xfe\""},
        {"truncated utf8", "\xe7\xb4", "\"\\xe7\\xb4\""},
        {"del", "\x7f", "\"\\x7f\""},
        {"bom", "\xef\xbb\xbf", "\"\\ufeff\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::Quote(c.In), c.Want);
    }
}

TEST(PeerText, ShowsControlsAsHexAndCutsAtOneKibibyte) {
    using util::PeerLines;
    struct Case {
        const char* Name;
        std::string In;
        PeerLines Lines;
        std::string Want;
    };
    // A NUL inside a literal would end the text there when it is appended, so it is added as a
    // string of its own.
    const std::string nul(1, '\0');
    // The limit is 1024 input bytes, and a cut moves back to a character boundary: 1023 letters
    // and a three-byte character make 1026 bytes, so 1023 are kept before the dots. Literals such
    // as "\x9b" "31m" are split because the hexadecimal escape would otherwise take in the digits.
    const Case cases[] = {
        {"plain", "Unknown column 'x'", PeerLines::Escape, "Unknown column 'x'"},
        {"escape, NUL, CR", "a\x1b[2J" + nul + "\r", PeerLines::Escape, "a\\x1b[2J\\x00\\x0d"},
        {"line feed and tab escaped in a name", "a\nb\tc", PeerLines::Escape, "a\\x0ab\\x09c"},
        {"line feed and tab kept in a message", "near 'x'\nat line 1\t!", PeerLines::Keep, "near 'x'\nat line 1\t!"},
        {"CR escaped in a message", "a\r\nb", PeerLines::Keep, "a\\x0d\nb"},
        {"DEL", "\x7f", PeerLines::Keep, "\\x7f"},
        {"C1 control as UTF-8",
         "\xc2\x9b"
         "31m",
         PeerLines::Keep,
         "\\xc2\\x9b"
         "31m"},
        {"bytes that are not UTF-8", "\x9b\xff", PeerLines::Keep, "\\x9b\\xff"},
        {"UTF-8 letters kept", "索引 ü", PeerLines::Escape, "索引 ü"},
        {"1024 bytes kept whole", std::string(1024, 'x'), PeerLines::Escape, std::string(1024, 'x')},
        {"1025 bytes cut", std::string(1025, 'x'), PeerLines::Escape, std::string(1024, 'x') + "..."},
        {"no letter cut in two", std::string(1023, 'x') + "索", PeerLines::Escape, std::string(1023, 'x') + "..."},
        {"the cut counts bytes received", std::string(1030, '\x01'), PeerLines::Escape,
         [] {
             // 1024 of the 1030 bytes remain and each takes four characters, so the result has
             // 4096 characters before the dots. A limit on the output would give far less.
             std::string out;
             for (int i = 0; i < 1024; ++i) out += "\\x01";
             return out + "...";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::PeerText(c.In, c.Lines), c.Want);
    }
}

}  // namespace
