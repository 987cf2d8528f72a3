// Quoting of texts for messages: double quotes with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace util {

// The text between double quotes; double quotes and backslashes get a
// backslash, common control characters their short escapes (\n, \t, ...),
// other unprintable bytes \xNN and unprintable code points \uNNNN. Valid
// UTF-8 letters are kept as they are.
std::string Quote(std::string_view text);

}  // namespace util
