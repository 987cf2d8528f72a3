// A text row. Input: the number of columns (one byte), then the payload.
// Besides "no crash": a refused row decodes nothing; an accepted one has
// exactly that many values, encodes and decodes to itself, and is refused
// for one column more or one less.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/text_packets.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::size_t columns = data[0];
    const std::string_view payload = fuzz::AsText(data + 1, size - 1);
    const auto decode = [columns](std::string_view p) { return DecodeTextRow(p, columns); };

    const Decoded<TextRow> row = decode(payload);
    if (!fuzz::CheckDecoded(row, EncodeTextRow, decode, "text row")) return 0;
    fuzz::Check(row.Value.size() == columns, "a row with another number of values");
    fuzz::Check(!DecodeTextRow(payload, columns + 1).ok(), "a row is accepted with one column more");
    if (columns > 0) fuzz::Check(!DecodeTextRow(payload, columns - 1).ok(), "a row is accepted with one column less");
    return 0;
}
