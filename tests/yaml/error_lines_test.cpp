// The line that a reader error names (a byte that no encoding allows there),
// in each encoding and with each form of line end: libyaml gives an offset
// and the line is counted from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/config/config.h"
#include "util/yaml/feeder.h"
#include "yaml/yaml_inputs.h"

namespace {

using testsupport::Utf8;
using util::yaml::Encoding;

// Text (of the Basic Multilingual Plane) in the encoding, with its
// byte-order mark for UTF-16.
std::string Encode(std::u32string_view text, Encoding enc) {
    std::string out = enc == Encoding::Utf8 ? "" : enc == Encoding::Utf16Le ? "\xFF\xFE" : "\xFE\xFF";
    for (const char32_t cp : text) {
        const auto byte = [&](std::uint32_t b) { out += static_cast<char>(b); };
        if (enc == Encoding::Utf8) {
            out += Utf8(cp);
        } else if (enc == Encoding::Utf16Le) {
            byte(cp & 0xFF);
            byte(cp >> 8);
        } else {
            byte(cp >> 8);
            byte(cp & 0xFF);
        }
    }
    return out;
}

const char* NameOf(Encoding enc) {
    return enc == Encoding::Utf8 ? "UTF-8" : enc == Encoding::Utf16Le ? "UTF-16LE" : "UTF-16BE";
}

std::string ErrorOf(const std::string& bytes) {
    util::Config config;
    const util::Status status = util::DecodeConfig(bytes, config);
    return status.ok() ? "<decoded>" : status.error().Message;
}

TEST(ReaderErrorLines, EveryLineEndInEveryEncoding) {
    struct Case {
        const char* Name;
        std::u32string Text;  // U+0001 stops the reader
        int Line;
    };
    const Case cases[] = {
        {"line feeds", U"dsn: a\nlog: b\n\x01\n", 3},
        {"carriage return and line feed", U"dsn: a\r\nlog: b\r\n\x01\r\n", 3},
        {"carriage returns alone", U"dsn: a\rlog: b\r\x01\r", 3},
        {"a carriage return before a pair", U"dsn: a\r\r\nlog: b\r\n\x01", 4},
        {"on the first line", U"dsn: \x01\r\n", 1},
        {"right after a carriage return", U"dsn: a\r\x01", 2},
        // the breaks beyond ASCII: next line, line and paragraph separators
        {"next line", U"dsn: a\u0085\x01", 2},
        {"line separator", U"dsn: a\u2028\x01", 2},
        {"paragraph separator", U"dsn: a\u2029\x01", 2},
        {"every break once", U"dsn: a\u0085\u2028\u2029\r\n\r\n\x01", 6},
        {"a character near the separators is none", U"dsn: a\u202A\x01", 1},
        {"another character with next line's first byte", U"dsn: a\u00A0\x01", 1},
    };
    for (const Encoding enc : {Encoding::Utf8, Encoding::Utf16Le, Encoding::Utf16Be}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", " + NameOf(enc));
            EXPECT_EQ(ErrorOf(Encode(c.Text, enc)),
                      "yaml: line " + std::to_string(c.Line) + ": control characters are not allowed");
        }
    }
}

TEST(ReaderErrorLines, UnfinishedUnitAfterACarriageReturn) {
    // The input ends in half a UTF-16 unit, right after a carriage return.
    EXPECT_EQ(ErrorOf(Encode(U"dsn: a\r", Encoding::Utf16Le) + "d"), "yaml: line 2: incomplete UTF-16 character");
    EXPECT_EQ(ErrorOf(Encode(U"dsn: a\r\n", Encoding::Utf16Be) + "d"), "yaml: line 2: incomplete UTF-16 character");
}

}  // namespace
