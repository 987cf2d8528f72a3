// The YAML writer, apart from the reader's pipeline (the export uses it):
// texts written as block-mapping keys and values so that reading the file
// back gives the same texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::yaml {

enum class ScalarRole { Key, Value };

// The longest key, in characters as written (quotes and escapes included),
// that YAML reads in the implicit form "key: value".
inline constexpr std::size_t kMaxImplicitKey = 1024;

// True when the text, written as a plain (unquoted) scalar in the given role
// of a block mapping, reads back as exactly that text.
bool ReadsBackPlain(std::string_view text, ScalarRole role);

// The text as a YAML double-quoted scalar, escaping what must be escaped.
std::string DoubleQuoted(std::string_view text);

// The text as written in index.yml: unchanged when it reads back as itself,
// else double-quoted.
std::string YamlScalar(std::string_view text, ScalarRole role);

// Appends the lines of one block-mapping entry indented by `indent`: with no
// value, the key of a nested mapping ("key:"), else "key: value". A key longer
// than kMaxImplicitKey as written goes in the explicit form instead: "? key",
// then ":" or ": value" on a line of its own.
void AppendMappingEntry(std::vector<std::string>& lines, std::string_view indent, std::string_view key,
                        std::optional<std::string_view> value);

}  // namespace util::yaml
