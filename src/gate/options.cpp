/*
 * Holds the help text and turns the command line into Options. ParseOptions goes through the
 * arguments once, starting from the defaults, so options may come in any order and be repeated.
 * --help and --version only set a flag; what they lead to is left to the caller.
 */
#include "gate/options.h"

namespace gate {

const std::string_view kUsageLine = "usage: idxcheck-gate [--check-only] [--github[=PATH]] [--help] [--version]";

std::string HelpText() {
    // The usage line has no line feed of its own, so the text added to it starts with one.
    std::string text(kUsageLine);
    text +=
        "\n"
        "Fails a CI pipeline when the secondary indexes of qan_fat drifted from index.yml.\n"
        "Run it where app.yml and index.yml are. It takes one snapshot of the live layout and\n"
        "prints one verdict line on standard output, the evidence on standard error.\n"
        "\n"
        "  --check-only     check the indexes index.yml lists, as idxcheck does (for an\n"
        "                   index.yml that lists only part of the layout); without it, the\n"
        "                   export of the live layout must also be index.yml byte for byte\n"
        "  --github[=PATH]  also write each finding as a GitHub Actions error annotation at\n"
        "                   its line of index.yml, named PATH in the annotation (default\n"
        "                   index.yml)\n"
        "  --help           this text\n"
        "  --version        the version\n"
        "\n"
        "Exit status: 0 in line, 1 drift, 2 could not tell.\n";
    return text;
}

util::Result<Options> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    constexpr std::string_view kGithubWithPath = "--github=";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--check-only") {
            options.CheckOnly = true;
        } else if (arg == "--github") {
            // Leaves the path alone, so "--github=a --github" still annotates a.
            options.Github = true;
        } else if (arg.starts_with(kGithubWithPath) && arg.size() > kGithubWithPath.size()) {
            // "--github=" with nothing after it fails the size test and ends as an unknown option.
            options.Github = true;
            options.AnnotatedPath = arg.substr(kGithubWithPath.size());
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else {
            // The first argument not known ends the parsing, even after a --help.
            return util::Error((arg.starts_with("-") ? "unknown option " : "unexpected argument ") + std::string(arg));
        }
    }
    return options;
}

}  // namespace gate
