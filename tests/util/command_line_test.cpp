#include "util/platform/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        const char* Name;
        const char* Line;
        Args Want;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"blanks only", " \t ", {}},
        {"program only", "idxcheck.exe", {"idxcheck.exe"}},
        {"blanks and tabs separate", "a  b\tc", {"a", "b", "c"}},
        {"quoted export", R"(idxcheck.exe "export")", {"idxcheck.exe", "export"}},
        {"quoted blank kept", R"(p "a b" c)", {"p", "a b", "c"}},
        {"quotes inside word", R"(p ex"po"rt)", {"p", "export"}},
        {"empty quoted arg", R"(p "" x)", {"p", "", "x"}},
        {"backslashes literal", R"(p C:\dir\file)", {"p", R"(C:\dir\file)"}},
        {"trailing backslashes literal", R"(p a\\)", {"p", R"(a\\)"}},
        {"escaped quote", R"(p a\"b)", {"p", R"(a"b)"}},
        {"pair of backslashes then quote", R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {"three backslashes then quote", R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {"four backslashes then quote", R"(p "a\\\\" b)", {"p", R"(a\\)", "b"}},
        {"double quote inside quotes", R"(p "a""b")", {"p", R"(a"b)"}},
        {"double quote closes stretch", R"(p "a""b c")", {"p", R"(a"b)", "c"}},
        {"unterminated quote", R"(p "a b)", {"p", "a b"}},
        {"utf8 untouched", "p \"索引 x\"", {"p", "索引 x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(util::platform::SplitCommandLine(c.Line), c.Want);
    }
}

}  // namespace
