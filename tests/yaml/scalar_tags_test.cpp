// The tag that a decode error gives a plain scalar, at the edges of each
// form: integers in each base, floats, and timestamps with one and two digits
// in each field.
#include <gtest/gtest.h>

#include "util/config/config.h"

namespace {

// The tag and excerpt that the error shows for `log: <value>`.
std::string Shown(const std::string& value) {
    util::Config config;
    const util::Status status = util::DecodeConfig("log: " + value + "\n", config);
    if (status.ok()) return "<decoded>";
    const std::string prefix = "yaml: unmarshal errors:\n  line 1: cannot unmarshal ";
    const std::string& message = status.error().Message;
    if (!message.starts_with(prefix) || !message.ends_with(" into Log")) return message;
    return message.substr(prefix.size(), message.size() - prefix.size() - 9);
}

TEST(ScalarTags, AtTheEdgesOfEachForm) {
    struct Case {
        const char* Name;
        std::string Value;
        std::string Shown;
    };
    const Case cases[] = {
        // integers: each base's lowest and highest digit, and one past it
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
        {"date", "2024-01-02", "!!timestamp `2024-01-02`"},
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Shown(c.Value), c.Shown);
    }
}

}  // namespace
