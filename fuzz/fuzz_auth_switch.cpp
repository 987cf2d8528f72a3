// The method switch request, old and new style. Besides "no crash": a
// refused payload decodes nothing; an accepted one encodes back to exactly
// the same bytes; only the lone 0xFE byte is the old-style switch.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/handshake_packets.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload = fuzz::AsText(data, size);
    if (IsOldAuthSwitch(payload)) {
        fuzz::Check(payload == EncodeOldAuthSwitch(), "IsOldAuthSwitch takes more than the lone 0xFE byte");
    }
    const Decoded<AuthSwitchRequest> request = DecodeAuthSwitch(payload);
    if (fuzz::CheckDecoded(request, EncodeAuthSwitch, DecodeAuthSwitch, "method switch")) {
        fuzz::Check(EncodeAuthSwitch(request.Value) == payload, "a method switch encodes to other bytes");
        fuzz::Check(request.Value.Method.find('\0') == std::string::npos, "a method name holds a zero byte");
    }
    return 0;
}
