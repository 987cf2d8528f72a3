// The gate's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate/options.h"

namespace {

// Each result is flattened into one string, so a row checks all the options at once: one set by
// mistake shows up as an extra word.
TEST(Options, TheOptionsAndTheErrors) {
    struct Case {
        std::vector<std::string> Args;  // after the program's name
        std::string Parsed;             // the options set, or the error
    };
    const Case cases[] = {
        {{}, ""},
        {{"--check-only"}, "check-only"},
        {{"--github"}, "github=index.yml"},
        {{"--github=db/index.yml", "--check-only"}, "check-only github=db/index.yml"},
        {{"--help"}, "help"},
        {{"-h"}, "help"},
        {{"--version"}, "version"},
        {{"--program", "idxcheck"}, "error: unknown option --program"},
        {{"--github="}, "error: unknown option --github="},
        {{"--check-only", "export"}, "error: unexpected argument export"},
        {{"--CHECK-ONLY"}, "error: unknown option --CHECK-ONLY"},
    };
    for (const Case& c : cases) {
        // The program's name has to come first, as in a real argument vector; the rows leave it
        // out.
        std::vector<std::string> args = {"idxcheck-gate"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const util::Result<gate::Options> options = gate::ParseOptions(args);
        std::string parsed;
        if (!options) {
            parsed = "error: " + options.error().Message;
        } else {
            // Words follow the order of the add calls below, not that of the arguments:
            // --github=db/index.yml before --check-only still gives "check-only
            // github=db/index.yml". The path shows only when Github is set, and a bare --github
            // yields index.yml.
            const auto add = [&](bool on, const std::string& name) {
                if (on) parsed += (parsed.empty() ? "" : " ") + name;
            };
            add(options.value().CheckOnly, "check-only");
            add(options.value().Github, "github=" + options.value().AnnotatedPath);
            add(options.value().Help, "help");
            add(options.value().Version, "version");
        }
        EXPECT_EQ(parsed, c.Parsed) << testing::PrintToString(c.Args);
    }
}

}  // namespace
