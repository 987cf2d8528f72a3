// The "more data" packet of authentication. Besides "no crash": a refused
// payload decodes nothing; an accepted one encodes back to exactly the same
// bytes (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Codec().AuthMoreData(fuzz::AsText(data, size));
    return 0;
}
