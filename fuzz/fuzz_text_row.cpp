// A text row. Input: the number of columns (one byte), then the payload.
// Besides "no crash": a refused row decodes nothing; an accepted one has
// exactly that many values, encodes and decodes to itself, and is refused
// for one column more or one less, one byte short or with a byte more
// (tests/support/codec_properties.h).
#include <cstdint>

#include "codec_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    fuzz::Codec().TextRow(fuzz::AsText(data + 1, size - 1), data[0]);
    return 0;
}
