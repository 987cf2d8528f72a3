// The gate's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace gate {

struct Options {
    bool CheckOnly = false;                   // --check-only: the check gate alone
    bool Github = false;                      // --github[=PATH]: each finding also as a GitHub Actions annotation
    std::string AnnotatedPath = "index.yml";  // the name of index.yml in the annotations
    bool Help = false;                        // --help
    bool Version = false;                     // --version
};

// "usage: idxcheck-gate [--check-only] [--github[=PATH]] [--help] [--version]"
extern const std::string_view kUsageLine;

// The text of --help, line feed included.
std::string HelpText();

// The options of the arguments after the program's name; an unknown option
// or an argument that is not one is an error naming it.
util::Result<Options> ParseOptions(const std::vector<std::string>& args);

}  // namespace gate
