// The YAML reader's properties (tests/support/yaml_properties.h), each broken
// one stopping the run so that libFuzzer keeps the input.
#pragma once

#include <string_view>

#include "fuzz_support.h"
#include "support/yaml_properties.h"
#include "util/result.h"

namespace fuzz {

// True when the reader refused the whole document (syntax error, limits):
// then nothing may have been decoded.
inline bool Refused(const util::Status& decoded) {
    static const testsupport::YamlProperties kProperties(Broken);
    return kProperties.Refused(decoded);
}

}  // namespace fuzz
