// The column count and ColumnDefinition41. Besides "no crash": a refused
// payload decodes nothing; an accepted one encodes and decodes to itself; a
// column count is at least 1.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload = fuzz::AsText(data, size);

    const Decoded<std::uint64_t> count = DecodeColumnCount(payload);
    if (fuzz::CheckDecoded(count, EncodeColumnCount, DecodeColumnCount, "column count")) {
        fuzz::Check(count.Value >= 1, "a column count of 0 is accepted");
    }

    const Decoded<ColumnDefinition> column = DecodeColumnDefinition(payload);
    if (fuzz::CheckDecoded(column, EncodeColumnDefinition, DecodeColumnDefinition, "column definition")) {
        const std::string label = ColumnLabel(column.Value, true);
        fuzz::Check(label.ends_with(column.Value.Name), "an aliased column label lost the name", label);
        fuzz::Check(ColumnLabel(column.Value, false) == column.Value.Name, "a column label is not the name");
    }
    return 0;
}
