#include "util/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesWhatIsNotPlainlyPrintable) {
    struct Case {
        const char* Name;
        std::string In;
        std::string Want;
    };
    // The controls row passes its length, 5, because the NUL inside would otherwise end the
    // string. In the later rows the z after the bytes shows that decoding resumes at the right
    // place; it is also no hex digit, so it cannot be read as part of the \x escape before it.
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
        // Each escaped range with the character on either side of it: C1
        // controls, soft hyphen, the separators and bidirectional marks
        // after them, the private use area. UTF-8 at its edges: the shortest
        // form of each length and an overlong one below it, surrogates, the
        // last code point and one past it.
        {"U+0080", "a\xC2\x80z", "\"a\\u0080z\""},
        {"U+009F", "a\xC2\x9Fz", "\"a\\u009fz\""},
        {"U+00A0", "a\xC2\xA0z", "\"a\xC2\xA0z\""},
        {"U+00AD", "a\xC2\xADz", "\"a\\u00adz\""},
        {"U+2027", "a\xE2\x80\xA7z", "\"a\xE2\x80\xA7z\""},
        {"U+2028", "a\xE2\x80\xA8z", "\"a\\u2028z\""},
        {"U+202E", "a\xE2\x80\xAEz", "\"a\\u202ez\""},
        {"U+202F", "a\xE2\x80\xAFz", "\"a\xE2\x80\xAFz\""},
        {"U+E000", "a\xEE\x80\x80z", "\"a\\ue000z\""},
        {"U+F8FF", "a\xEF\xA3\xBFz", "\"a\\uf8ffz\""},
        {"U+F900", "a\xEF\xA4\x80z", "\"a\xEF\xA4\x80z\""},
        {"U+FEFF", "a\xEF\xBB\xBFz", "\"a\\ufeffz\""},
        {"overlong U+007F", "a\xC1\xBFz", "\"a\\xc1\\xbfz\""},
        {"overlong U+07FF", "a\xE0\x9F\xBFz", "\"a\\xe0\\x9f\\xbfz\""},
        {"U+0800", "a\xE0\xA0\x80z", "\"a\xE0\xA0\x80z\""},
        {"overlong U+FFFF", "a\xF0\x8F\xBF\xBFz", "\"a\\xf0\\x8f\\xbf\\xbfz\""},
        {"U+10000", "a\xF0\x90\x80\x80z", "\"a\xF0\x90\x80\x80z\""},
        {"U+40000", "a\xF1\x80\x80\x80z", "\"a\xF1\x80\x80\x80z\""},
        {"U+D7FF", "a\xED\x9F\xBFz", "\"a\xED\x9F\xBFz\""},
        {"U+D800", "a\xED\xA0\x80z", "\"a\\xed\\xa0\\x80z\""},
        {"U+DFFF", "a\xED\xBF\xBFz", "\"a\\xed\\xbf\\xbfz\""},
        {"U+10FFFF", "a\xF4\x8F\xBF\xBFz", "\"a\xF4\x8F\xBF\xBFz\""},
        {"U+110000", "a\xF4\x90\x80\x80z", "\"a\\xf4\\x90\\x80\\x80z\""},
    };
    // Rows share one EXPECT_EQ, so the trace is what names the failing one; the loop goes on to
    // the rest after a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::Quote(c.In), c.Want);
    }
}

// The limit is 1024 bytes of input, and the three dots come on top of it. Input of exactly 1024
// bytes gets no dots.
TEST(PeerText, ShowsControlsAsHexAndCutsAtOneKibibyte) {
    using util::PeerLines;
    struct Case {
        const char* Name;
        std::string In;
        PeerLines Lines;
        std::string Want;
    };
    // Built by count, since a NUL in a plain literal would end the text there when it is converted
    // to a string.
    const std::string nul(1, '\0');
    // Literals are split after \x9b because the digits 31 that follow would be taken into the hex
    // escape. In the row with 1023 letters x, the Chinese character takes three bytes, 1026 in
    // all; a cut at 1024 would keep one of them, so the whole character goes and 1023 bytes remain
    // before the dots.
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
        {"the last C1 control, then no-break space, which is kept", "\xc2\x9f\xc2\xa0", PeerLines::Keep,
         "\\xc2\\x9f\xc2\xa0"},
        {"bytes that are not UTF-8", "\x9b\xff", PeerLines::Keep, "\\x9b\\xff"},
        {"UTF-8 letters kept", "索引 ü", PeerLines::Escape, "索引 ü"},
        {"1024 bytes kept whole", std::string(1024, 'x'), PeerLines::Escape, std::string(1024, 'x')},
        {"1025 bytes cut", std::string(1025, 'x'), PeerLines::Escape, std::string(1024, 'x') + "..."},
        {"no letter cut in two", std::string(1023, 'x') + "索", PeerLines::Escape, std::string(1023, 'x') + "..."},
        {"the cut counts bytes received", std::string(1030, '\x01'), PeerLines::Escape,
         [] {
             std::string out;
             // Each byte received grows to four characters, so 1024 of them give 4096, plus three
             // dots. A limit on the output would stop after 256 bytes.
             for (int i = 0; i < 1024; ++i) out += "\\x01";
             return out + "...";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::PeerText(c.In, c.Lines), c.Want);
    }
}

// The console form of names and server texts: what could steer a terminal or
// start a line of its own is shown as \xNN, each byte; valid UTF-8 text is
// left alone, and nothing is cut.
TEST(ConsoleText, ShowsControlsAndStrayBytesAsHex) {
    using util::ConsoleLines;
    struct Case {
        const char* Name;
        std::string In;
        ConsoleLines Lines;
        std::string Want;
    };
    const std::string nul(1, '\0');
    // An overlong form is never decoded to the character it imitates: E0 80 8A would work out as
    // 0x0A, yet even Keep, which lets a real line feed through, shows it as three hex bytes. C0
    // 9B, which would work out as ESC, is treated alike. The last row goes well past PeerText's
    // limit, and the ESC at its very end must still be found and escaped.
    const Case cases[] = {
        {"empty", "", ConsoleLines::OneLine, ""},
        {"plain name", "idx_user_time", ConsoleLines::OneLine, "idx_user_time"},
        {"CJK, umlaut, euro kept", "索引 ä €", ConsoleLines::OneLine, "索引 ä €"},
        {"clear screen", "t\x1b[2J\x1b[H", ConsoleLines::OneLine, "t\\x1b[2J\\x1b[H"},
        {"window title, BEL-terminated", "\x1b]0;pwned\x07x", ConsoleLines::OneLine, "\\x1b]0;pwned\\x07x"},
        {"CR and LF in a name", "a\r\nb", ConsoleLines::OneLine, "a\\x0d\\x0ab"},
        {"LF kept in a message, CR not", "near 'x'\r\nat line 2", ConsoleLines::Keep, "near 'x'\\x0d\nat line 2"},
        {"tab kept in a name", "a\tb", ConsoleLines::OneLine, "a\tb"},
        {"tab kept in a message", "a\tb", ConsoleLines::Keep, "a\tb"},
        {"NUL, US, then blank", nul + "\x1f ", ConsoleLines::OneLine, "\\x00\\x1f "},
        {"DEL, tilde kept", "~\x7f", ConsoleLines::Keep, "~\\x7f"},
        // C1 controls as UTF-8: U+009B is a one-character CSI on some
        // terminals. Each byte of the encoding is shown; U+00A0 is text.
        {"U+0080", "\xc2\x80", ConsoleLines::OneLine, "\\xc2\\x80"},
        {"U+009B with its sequence",
         "\xc2\x9b"
         "2J",
         ConsoleLines::Keep,
         "\\xc2\\x9b"
         "2J"},
        {"U+009F", "\xc2\x9f", ConsoleLines::OneLine, "\\xc2\\x9f"},
        {"U+00A0 kept", "\xc2\xa0", ConsoleLines::OneLine, "\xc2\xa0"},
        {"lone 0x80, 0x9B, 0xFF", "\x80\x9b\xff", ConsoleLines::Keep, "\\x80\\x9b\\xff"},
        {"overlong slash", "\xc0\xaf", ConsoleLines::OneLine, "\\xc0\\xaf"},
        {"overlong line feed", "\xe0\x80\x8a", ConsoleLines::Keep, "\\xe0\\x80\\x8a"},
        {"overlong ESC", "\xc0\x9b", ConsoleLines::OneLine, "\\xc0\\x9b"},
        {"surrogate", "\xed\xa0\x80", ConsoleLines::OneLine, "\\xed\\xa0\\x80"},
        {"truncated at the end", "\xe7\xb4", ConsoleLines::OneLine, "\\xe7\\xb4"},
        {"U+10FFFF kept", "\xf4\x8f\xbf\xbf", ConsoleLines::OneLine, "\xf4\x8f\xbf\xbf"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", ConsoleLines::OneLine, "\\xf4\\x90\\x80\\x80"},
        {"long text not cut", std::string(5000, 'x') + "\x1b", ConsoleLines::OneLine, std::string(5000, 'x') + "\\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::ConsoleText(c.In, c.Lines), c.Want);
    }
}

}  // namespace
