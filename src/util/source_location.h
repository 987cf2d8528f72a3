// Source locations as the program's logs print them.
#pragma once

#include <source_location>
#include <string>

namespace util {

// "src/dir/file.cpp:line" with forward slashes. The build maps the checkout
// path away; where a compiler could not, the path is cut back to the source
// tree. Empty when the location names no file.
std::string FormatSourceLocation(const std::source_location& where);

}  // namespace util
