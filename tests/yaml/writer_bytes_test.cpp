// Names that hold a zero byte, or bytes that are not UTF-8, as the export's
// writer puts them in index.yml: a zero byte is escaped in double quotes; a
// byte that is not UTF-8 cannot be escaped in YAML at all and stays as it is,
// plain or inside the quotes that something else in the name calls for.
#include <gtest/gtest.h>

#include "util/yaml/writer.h"

namespace {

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

}  // namespace
