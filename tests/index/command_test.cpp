/*
 * Checks which command an argument vector selects: the argument right after the program's name
 * decides by exact comparison, and anything but "export" there, or nothing at all, falls back to
 * Check.
 */
#include "index/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/platform/command_line.h"

namespace {

using Args = std::vector<std::string>;

TEST(ChooseCommand, OnlyExactExportSelectsExport) {
    struct Case {
        const char* Name;
        Args Given;
        idx::Command Want;
    };
    const Case cases[] = {
        {"no argument", {"idxcheck"}, idx::Command::Check},
        {"export", {"idxcheck", "export"}, idx::Command::Export},
        {"export with more", {"idxcheck", "export", "x", "y"}, idx::Command::Export},
        {"capital initial", {"idxcheck", "Export"}, idx::Command::Check},
        {"capitals", {"idxcheck", "EXPORT"}, idx::Command::Check},
        {"leading hyphen", {"idxcheck", "-export"}, idx::Command::Check},
        {"blank after", {"idxcheck", "export "}, idx::Command::Check},
        {"other", {"idxcheck", "check"}, idx::Command::Check},
        {"export second", {"idxcheck", "x", "export"}, idx::Command::Check},
        {"empty first", {"idxcheck", ""}, idx::Command::Check},
        {"nothing at all", {}, idx::Command::Check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(idx::ChooseCommand(c.Given), c.Want);
    }
}

// The splitter must keep the quoted path with its blank as one argument and take the quotes off
// the second. Split at that blank, the rest of the path would stand in second place and select
// Check.
TEST(ChooseCommand, QuotedExportOnWindowsCommandLine) {
    EXPECT_EQ(idx::ChooseCommand(util::platform::SplitCommandLine(R"("C:\Program Files\idxcheck.exe" "export")")),
              idx::Command::Export);
}

}  // namespace
