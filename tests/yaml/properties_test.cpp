// The reader's properties that the fuzz targets stop at (support/
// yaml_properties.h), held against the reader's own correct results at their
// extremes, and shown to catch a result that breaks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/yaml_properties.h"
#include "util/config/config.h"

namespace {

// Collects the names of the properties that a decode status breaks, so that the tests can compare
// them as a list. The checker reports through a callback, which here records the name and returns,
// and its verdict on whether the input was refused comes back through the reference parameter. One
// test expects an empty list for statuses the reader really gives, the other a non-empty one for
// made-up messages.
std::vector<std::string> BrokenBy(const util::Status& status, bool& refused) {
    std::vector<std::string> broken;
    const testsupport::YamlProperties properties(
        [&broken](std::string_view what, std::string_view) { broken.emplace_back(what); });
    refused = properties.Refused(status);
    return broken;
}

TEST(YamlOracles, HoldForTheReadersOwnResults) {
    std::string manyShapes;
    // Each line repeats the key and also gives it a sequence, so 2000 lines hold 1,999,000
    // duplicate pairs.
    for (int i = 0; i < 2000; ++i) manyShapes += "log: [" + std::to_string(i) + "]\n";
    struct Case {
        const char* Name;
        std::string Input;
        // Not the same as a failed decode: syntax and encoding errors count as refusals, wrong
        // shapes and duplicate keys do not.
        bool Refused;
    };
    // The lone "a" is joined on separately because it is a hex digit and would otherwise be read
    // as part of the \xfe escape.
    const Case cases[] = {
        {"no bytes", "", false},
        {"a comment alone", "# c\n", false},
        {"a sound file", "dsn: x\nlog:\n  level: info\n", false},
        {"an unclosed quote", "dsn: \"x\n", true},
        {"a tab on a blank line", "log:\n  level: a\n\t\n  file: b\n", true},
        {"a syntax error far down", std::string(100000, '\n') + "dsn: [\n", true},
        {"a wrong shape", "dsn: [a]\n", false},
        {"a duplicate key", "dsn: a\ndsn: b\n", false},
        {"a duplicate key far down", "dsn: a\n" + std::string(100000, '\n') + "dsn: b\n", false},
        {"the same key many times", manyShapes, false},
        {"a UTF-16 byte-order mark and nothing else", "\xff\xfe", false},
        {"a lone UTF-16 byte", std::string("\xff\xfe") + "a", true},
        {"bytes that are not UTF-8", "dsn: \xff\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        util::Config config;
        const util::Status decoded = util::DecodeConfig(c.Input, config);
        bool refused = false;
        EXPECT_EQ(BrokenBy(decoded, refused), std::vector<std::string>{});
        EXPECT_EQ(refused, c.Refused);
    }
}

TEST(YamlOracles, CatchResultsOfAnotherForm) {
    // Filled in by the calls but not checked; only the reports matter here.
    bool refused = false;
    EXPECT_FALSE(BrokenBy(util::Error("yml: line 1: x"), refused).empty());
    EXPECT_FALSE(BrokenBy(util::Error("yaml: unmarshal errors:"), refused).empty());
    EXPECT_FALSE(BrokenBy(util::Error("yaml: unmarshal errors:\n  cannot unmarshal"), refused).empty());
}

}  // namespace
