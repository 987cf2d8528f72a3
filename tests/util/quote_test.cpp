#include "util/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesWhatIsNotPlainlyPrintable) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::Quote(c.in), c.want);
    }
}

}  // namespace
