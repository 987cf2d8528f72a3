// Writing names and column lists into index.yml so that reading the file
// back gives the same texts.
#pragma once

#include <string>
#include <string_view>

namespace idx {

enum class ScalarRole { Key, Value };

// True when the text, written as a plain (unquoted) scalar in the given role
// of a block mapping, reads back as exactly that text.
bool ReadsBackPlain(std::string_view text, ScalarRole role);

// The text as a YAML double-quoted scalar, escaping what must be escaped.
std::string DoubleQuoted(std::string_view text);

// The text as written in index.yml: unchanged when it reads back as itself,
// else double-quoted.
std::string YamlScalar(std::string_view text, ScalarRole role);

}  // namespace idx
