// Checks shared by the YAML reader's targets: the form of the reader's error
// and "a refused document decodes nothing".
#pragma once

#include <string_view>

#include "fuzz_support.h"
#include "util/result.h"

namespace fuzz {

inline constexpr std::string_view kUnmarshalErrors = "yaml: unmarshal errors:";

// True when the reader refused the whole document (syntax error, limits):
// then nothing may have been decoded.
inline bool Refused(const util::Status& decoded) {
    if (decoded) return false;
    const std::string_view message = decoded.error().Message;
    Check(message.starts_with("yaml: "), "a reader error does not begin with \"yaml: \"", message);
    if (!message.starts_with(kUnmarshalErrors)) return true;
    // One problem per line, each "\n  " and a text; the first names a line.
    Check(message.substr(kUnmarshalErrors.size()).starts_with("\n  line "), "an unmarshal error without a problem line",
          message);
    return false;
}

}  // namespace fuzz
