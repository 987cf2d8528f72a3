// OK, ERR and EOF packets: the same payload through each decoder. Besides
// "no crash": a refused payload decodes nothing; an accepted one encodes and
// decodes to itself, ERR and EOF to the very same bytes; an OK packet's info
// is the rest of the payload; an ERR packet's text shows the state and the
// message as sent, control bytes and bytes that are not UTF-8 escaped, the
// message cut at 1,024 bytes (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Codec().GenericPackets(fuzz::AsText(data, size));
    return 0;
}
