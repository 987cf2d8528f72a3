// A long name in a decode error is cut between two characters: the cut backs
// over the continuation bytes of the character it falls in, whichever bits
// they hold.
#include <gtest/gtest.h>

#include <string>

#include "util/config/config.h"
#include "util/yaml/scalar.h"

namespace {

std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ExcerptCut, BacksOverAnyContinuationByte) {
    // Byte 256 (the cut) is a character's last byte: 0xA9 of "é", 0xAE of
    // "键" (continuation bytes with the lowest bit set and not).
    struct Case {
        const char* Name;
        std::string Lead;  // before the characters, to put the cut inside one
        std::string Char;
        std::size_t Whole;  // the characters before the cut
    };
    const Case cases[] = {
        {"two bytes, odd last byte", "x", "\xC3\xA9", 127},
        {"three bytes, even last byte", "xy", "\xE9\x94\xAE", 84},
        {"three bytes, cut after the first", "xyz", "\xE9\x94\xAE", 84},
    };
    static_assert(util::yaml::kMaxQuotedBytes == 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string key = c.Lead + Repeat(c.Char, 200);
        util::Config config;
        const util::Status status = util::DecodeConfig(key + ": 1\n" + key + ": 2\n", config);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().Message, "yaml: unmarshal errors:\n  line 2: mapping key \"" + c.Lead +
                                              Repeat(c.Char, c.Whole) + "\"... already defined at line 1");
    }
}

}  // namespace
