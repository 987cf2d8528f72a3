// The packet decoders' properties (tests/support/codec_properties.h), each
// broken one stopping the run so that libFuzzer keeps the input.
#pragma once

#include <string_view>

#include "fuzz_support.h"
#include "support/codec_properties.h"

namespace fuzz {

inline const testsupport::CodecProperties& Codec() {
    static const testsupport::CodecProperties kProperties(Broken);
    return kProperties;
}

}  // namespace fuzz
