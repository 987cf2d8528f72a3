// SplitCommandLine reads only the line it is given: each line here ends
// where its own heap block ends, so that AddressSanitizer stops a read one
// byte past it (a quote closing the line is where a look at the next
// character for a doubled quote would go).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/platform/command_line.h"

namespace {

TEST(CommandLineView, ALineEndingInAQuoteIsReadToItsEndOnly) {
    struct Case {
        std::string Line;
        std::vector<std::string> Args;
    };
    const Case cases[] = {
        {"idxcheck \"a b\"", {"idxcheck", "a b"}},
        {"idxcheck \"\"", {"idxcheck", ""}},
        {"\"", {""}},
        {"a\\\"", {"a\""}},
        {"\"a\"\"", {"a\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const auto block = std::make_unique<char[]>(c.Line.size());
        c.Line.copy(block.get(), c.Line.size());
        EXPECT_EQ(util::platform::SplitCommandLine(std::string_view(block.get(), c.Line.size())), c.Args);
    }
}

}  // namespace
