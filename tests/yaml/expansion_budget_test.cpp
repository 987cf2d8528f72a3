// The budgets of a document with aliases, at their edges: text of exactly
// the byte budget once expanded is read, one byte more is refused; and a
// bomb of empty texts, which never reaches the byte budget, is cut short at
// the node ceiling instead of being walked to its end.
#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "util/config/config.h"
#include "util/yaml/walk.h"

namespace {

std::string ErrorOf(const std::string& file) {
    util::Config config;
    return testsupport::ErrorText(util::DecodeConfig(file, config));
}

// Scalar text once the aliases are expanded: the key "v", the anchored text
// of `size` bytes, the key `key` and 63 aliases of the text.
std::string SixtyFourTimes(std::size_t size, const std::string& key) {
    std::string file = "v: &v " + std::string(size, 'x') + "\n" + key + ": [*v";
    for (int i = 1; i < 63; ++i) file += ", *v";
    return file + "]\n";
}

TEST(ExpansionBudget, TextOfExactlyTheBudget) {
    constexpr std::uint64_t kBudget = util::yaml::kMinExpansionBytes;  // the input is far below a quarter of it
    static_assert(kBudget % 64 == 0);
    const std::size_t size = kBudget / 64 - 1;
    // 1 + 64 * size + 63 bytes: the budget exactly.
    EXPECT_EQ(ErrorOf(SixtyFourTimes(size, std::string(63, 'k'))), "");
    EXPECT_EQ(
        ErrorOf(SixtyFourTimes(size, std::string(64, 'k'))),
        "yaml: document has more than " + std::to_string(kBudget) + " bytes of text once its aliases are expanded");
}

TEST(ExpansionBudget, BombOfEmptyTextsIsCutShort) {
    // Ten levels of ten aliases of a list of ten empty texts: 10^10 nodes,
    // and no more text than the keys.
    std::string file = "l0: &l0 ['', '', '', '', '', '', '', '', '', '']\n";
    for (int level = 1; level <= 9; ++level) {
        const std::string below = "*l" + std::to_string(level - 1);
        file += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + below;
        for (int k = 1; k < 10; ++k) file += ", " + below;
        file += "]\n";
    }
    EXPECT_EQ(ErrorOf(file + "dsn: d\n"), "yaml: document has more than " +
                                              std::to_string(util::yaml::kMinExpansionBudget) +
                                              " nodes once its aliases are expanded");
}

}  // namespace
