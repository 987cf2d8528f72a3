// The column count and ColumnDefinition41. Besides "no crash": a refused
// payload decodes nothing; an accepted one encodes and decodes to itself, is
// refused one byte short or with a byte more; a column count is at least 1
// and as long as its form; a column definition's texts lie in the payload in
// order after their lengths, its fixed fields are its last 12 bytes
// (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Codec().ColumnPackets(fuzz::AsText(data, size));
    return 0;
}
