// The method switch request, old and new style. Besides "no crash": a
// refused payload decodes nothing; an accepted one encodes back to exactly
// the same bytes; only the lone 0xFE byte is the old-style switch
// (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Codec().AuthSwitch(fuzz::AsText(data, size));
    return 0;
}
