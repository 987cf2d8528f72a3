/*
 * Splits the line in a single pass steered by two flags: one says that an argument is open, the
 * other that blanks belong to it. Each turn of the loop consumes at least one character, and a run
 * of backslashes is counted whole before the quote after it is judged.
 */
#include "util/platform/command_line.h"

namespace util::platform {

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool started = false;  // an argument is open, possibly still empty ("")
    bool quoted = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (started) {
                args.push_back(std::move(current));
                // A moved-from string has unspecified content, so it must be cleared.
                current.clear();
                started = false;
            }
            ++i;
            continue;
        }
        started = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            // Three backslashes before a quote give one backslash and a literal quote; two give
            // one backslash and a quote that opens or closes.
            if (i < line.size() && line[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
                // an even count leaves the quote to be read as a quote below
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                // So "a"" b" gives two arguments, a" and b.
                quoted = false;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        current.push_back(c);
        ++i;
    }
    // A quote left open simply ends with the line.
    if (started) args.push_back(std::move(current));
    return args;
}

}  // namespace util::platform
