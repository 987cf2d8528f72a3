// Splitting of a Windows command line into arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util::platform {

// Splits a command line (UTF-8) by the Windows rules: blanks and tabs separate
// arguments outside double quotes; a double quote opens or closes a quoted
// stretch and is removed; backslashes are literal unless a double quote
// follows them, in which case each pair gives one backslash and an odd one
// left over makes that quote literal; inside a quoted stretch two double
// quotes in a row give one literal quote and close the stretch.
// A line of blanks only gives no argument at all.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace util::platform
