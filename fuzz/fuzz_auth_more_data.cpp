// The "more data" packet of authentication. Besides "no crash": a refused
// payload decodes nothing; an accepted one encodes back to exactly the same
// bytes.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/handshake_packets.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload = fuzz::AsText(data, size);
    const auto encode = [](const std::string& more) { return EncodeAuthMoreData(more); };
    const Decoded<std::string> more = DecodeAuthMoreData(payload);
    if (fuzz::CheckDecoded(more, encode, DecodeAuthMoreData, "more data")) {
        fuzz::Check(encode(more.Value) == payload, "more data encodes to other bytes");
    }
    return 0;
}
