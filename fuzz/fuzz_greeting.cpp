// The server greeting. Besides "no crash": a refused greeting decodes
// nothing; an accepted one encodes and decodes to itself; the checked reading
// (ReadGreeting) accepts only what decodes, with the same value, and refuses
// with one of its messages or the server's error
// (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Codec().Greeting(fuzz::AsText(data, size));
    return 0;
}
