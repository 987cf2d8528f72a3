// Names that hold a zero byte, or bytes that are not UTF-8, as the export's
// writer puts them in index.yml: a zero byte is escaped in double quotes; a
// byte that is not UTF-8 cannot be escaped in YAML at all and stays as it is,
// plain or inside the quotes that something else in the name calls for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/yaml/writer.h"
#include "yaml/yaml_inputs.h"

namespace {

using testsupport::Utf8;
using util::yaml::AppendMappingEntry;

TEST(WriterBytes, ZeroBytesAndBytesThatAreNotUtf8) {
    struct Case {
        const char* Name;
        std::string Key;
        std::string Line;  // as written with the value "c"
    };
    const Case cases[] = {
        {"a zero byte alone", std::string("\0", 1), "  \"\\0\": c\n"},
        {"a zero byte inside", std::string("a\0b", 3), "  \"a\\0b\": c\n"},
        {"a byte that is not UTF-8", "a\xFFz", "  a\xFFz: c\n"},
        {"a lead byte at the end", "a\xC3", "  a\xC3: c\n"},
        {"a stray continuation byte after a character", "\xC3\xA9\x80", "  \xC3\xA9\x80: c\n"},
        {"not UTF-8, quoted for ': '", "a\xFF: b", "  \"a\xFF: b\": c\n"},
        {"not UTF-8 and a zero byte", std::string("\xFF\0", 2), "  \"\xFF\\0\": c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> lines;
        AppendMappingEntry(lines, "  ", c.Key, "c");
        EXPECT_EQ(lines, std::vector<std::string>{c.Line});
    }
}

TEST(WriterBytes, CharactersAtTheEdgesOfWhatYamlPrints) {
    // Each printable range's first and last character is written as it is;
    // the one before or after it is escaped.
    struct Case {
        char32_t Cp;
        std::string Escaped;  // empty: written as it is
    };
    const Case cases[] = {
        {0x1F, "\\x1F"},     {0x20, ""},          {0x7E, ""},     {0x7F, "\\x7F"},     {0x84, "\\x84"},
        {0x85, "\\x85"},     {0x9F, "\\x9F"},     {0xA0, ""},     {0xD7FF, ""},        {0xE000, ""},
        {0xFEFE, ""},        {0xFEFF, "\\uFEFF"}, {0xFF00, ""},   {0xFFFD, ""},        {0xFFFE, "\\uFFFE"},
        {0xFFFF, "\\uFFFF"}, {0x10000, ""},       {0x10FFFF, ""}, {0x2028, "\\u2028"}, {0x2029, "\\u2029"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.Cp));
        const std::string name = "a" + Utf8(c.Cp) + "b";
        std::vector<std::string> lines;
        AppendMappingEntry(lines, "", name, std::nullopt);
        EXPECT_EQ(lines, std::vector<std::string>{c.Escaped.empty() ? name + ":\n" : "\"a" + c.Escaped + "b\":\n"});
    }
}

}  // namespace
