// The problem list's byte bound: a problem that brings the listed text to
// exactly kMaxProblemBytes is listed, one byte more is only counted.
#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "util/yaml/decode.h"
#include "util/yaml/problems.h"

namespace {

TEST(ProblemBound, ListedUpToTheByteBoundExactly) {
    using util::yaml::kMaxProblemBytes;
    const std::string head = "yaml: unmarshal errors:\n  ";
    const std::string rest = "\n  too many problems; the rest are not listed";
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        util::yaml::ProblemList problems;
        problems.Add("first");
        // "\n  first", then "\n  " and the long text: the bound exactly, or a byte past it.
        const std::string longText(kMaxProblemBytes - 8 - 3 + extra, 'p');
        problems.Add(longText);
        const std::string text = testsupport::ErrorText(problems.Finish());
        if (extra == 0) {
            EXPECT_EQ(text.size(), head.size() + 5 + 3 + longText.size());
            EXPECT_TRUE(text.ends_with("\n  " + longText));
        } else {
            EXPECT_EQ(text, head + "first" + rest);
        }
    }
}

}  // namespace
