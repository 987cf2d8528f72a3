#include "util/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using util::Charset;
using util::Utf8Form;

// MySQL's latin1 from 0x80 to 0x9F as UTF-8, from cp1252's chart; the five
// bytes that cp1252 leaves undefined are the C1 controls of their number.
const char* const kLatin1C1Range[32] = {
    "€",      "\u0081", "‚", "ƒ", "„", "…", "†", "‡", "ˆ", "‰", "Š", "‹", "Œ", "\u008D", "Ž", "\u008F",
    "\u0090", "‘",      "’", "“", "”", "•", "–", "—", "˜", "™", "š", "›", "œ", "\u009D", "ž", "Ÿ",
};

// The reference for one byte: ASCII as itself, then the table above, then
// U+00A0 to U+00FF in their two bytes.
std::string Latin1Reference(unsigned byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    if (byte < 0xA0) return kLatin1C1Range[byte - 0x80];
    if (byte < 0xC0) return std::string("\xC2") + static_cast<char>(byte);
    return std::string("\xC3") + static_cast<char>(byte - 0x40);
}

TEST(Charset, EveryLatin1ByteAgainstTheReference) {
    std::string all, want;
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        std::string converted;
        const Utf8Form form = util::ToUtf8(one, Charset::Latin1, converted);
        if (byte < 0x80) {
            EXPECT_EQ(form, Utf8Form::AsIs);
        } else {
            EXPECT_EQ(form, Utf8Form::Converted);
            EXPECT_EQ(converted, Latin1Reference(byte));
            EXPECT_TRUE(util::IsUtf8(converted));
        }
        all += one;
        want += Latin1Reference(byte);
    }
    std::string converted;
    ASSERT_EQ(util::ToUtf8(all, Charset::Latin1, converted), Utf8Form::Converted);
    EXPECT_EQ(converted, want);
}

TEST(Charset, AsciiRefusesEveryByteAbove0x7F) {
    for (unsigned byte = 0x80; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::string converted;
        EXPECT_EQ(util::ToUtf8("name" + std::string(1, static_cast<char>(byte)), Charset::Ascii, converted),
                  Utf8Form::Invalid);
    }
}

TEST(Charset, TextsInEachSet) {
    struct Case {
        const char* Name;
        std::string In;
        Charset Set;
        Utf8Form Want;
        std::string Converted;  // for Converted
    };
    // 16 ASCII bytes first: the scan that takes eight bytes at a time meets
    // the byte that matters after it.
    const std::string ascii16 = "abcdefghijklmnop";
    const Case cases[] = {
        {"ASCII in utf8", "idx_a", Charset::Utf8, Utf8Form::AsIs, ""},
        {"empty", "", Charset::Utf8, Utf8Form::AsIs, ""},
        {"letters of two, three and four bytes", "tä€😀", Charset::Utf8, Utf8Form::AsIs, ""},
        {"a latin1 byte in utf8", "t\xE4", Charset::Utf8, Utf8Form::Invalid, ""},
        {"a bad byte after 16 ASCII bytes", ascii16 + "\xFF", Charset::Utf8, Utf8Form::Invalid, ""},
        {"a bad byte after 8 ASCII bytes", ascii16.substr(0, 8) + "\x80", Charset::Utf8, Utf8Form::Invalid, ""},
        {"a letter after 16 ASCII bytes", ascii16 + "ß", Charset::Utf8, Utf8Form::AsIs, ""},
        {"overlong", "\xC0\x80", Charset::Utf8, Utf8Form::Invalid, ""},
        {"surrogate", "\xED\xA0\x80", Charset::Utf8, Utf8Form::Invalid, ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Charset::Utf8, Utf8Form::Invalid, ""},
        {"cut short", "a\xE2\x82", Charset::Utf8, Utf8Form::Invalid, ""},
        {"binary holds the stored UTF-8", "tä", Charset::Binary, Utf8Form::AsIs, ""},
        {"binary that is not UTF-8", "t\xE4", Charset::Binary, Utf8Form::Invalid, ""},
        {"latin1 ASCII needs no copy", "idx_a", Charset::Latin1, Utf8Form::AsIs, ""},
        {"latin1 letters", "t\xE4_\xDF_\x80", Charset::Latin1, Utf8Form::Converted, "tä_ß_€"},
        {"latin1 after 16 ASCII bytes", ascii16 + "\xE4" + ascii16, Charset::Latin1, Utf8Form::Converted,
         ascii16 + "ä" + ascii16},
        {"latin1 that looks like UTF-8", "\xC3\xA4", Charset::Latin1, Utf8Form::Converted, "Ã¤"},
        {"ascii", "t?", Charset::Ascii, Utf8Form::AsIs, ""},
        {"another set, ASCII", "idx_a", Charset::AsciiBased, Utf8Form::AsIs, ""},
        {"another set, beyond ASCII", "t\xE4", Charset::AsciiBased, Utf8Form::Invalid, ""},
        {"a set not read, even ASCII", "idx_a", Charset::Unknown, Utf8Form::Invalid, ""},
        {"a set not read, empty", "", Charset::Unknown, Utf8Form::AsIs, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string converted = "stale";
        EXPECT_EQ(util::ToUtf8(c.In, c.Set, converted), c.Want);
        if (c.Want == Utf8Form::Converted) {
            EXPECT_EQ(converted, c.Converted);
        }
    }
}

// The ASCII scan reads words of eight and four bytes, overlapping at the
// end: a byte above 0x7F at any place of a text of any length up to three
// words is seen.
TEST(Charset, ANonAsciiByteAnywhere) {
    for (std::size_t size = 0; size <= 24; ++size) {
        const std::string ascii(size, 'a');
        EXPECT_TRUE(util::IsAscii(ascii)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = ascii;
            text[at] = '\xE4';
            SCOPED_TRACE(testing::Message() << size << " bytes, at " << at);
            EXPECT_FALSE(util::IsAscii(text));
            std::string converted;
            EXPECT_EQ(util::ToUtf8(text, Charset::Utf8, converted), Utf8Form::Invalid);
            ASSERT_EQ(util::ToUtf8(text, Charset::Latin1, converted), Utf8Form::Converted);
            EXPECT_EQ(converted, std::string(at, 'a') + "ä" + std::string(size - at - 1, 'a'));
        }
    }
}

}  // namespace
