// Checks shared by the packet decoders' targets.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "util/connstr/codec/bytes.h"

namespace fuzz {

// A refused payload decodes nothing and reports a malformed packet; an
// accepted one, encoded again, decodes to the same value. Gives whether the
// payload was accepted.
template <class T, class Encode, class Decode>
bool CheckDecoded(const connstr::codec::Decoded<T>& decoded, Encode encode, Decode decode, const char* what) {
    if (!decoded) {
        Check(decoded.Value == T{}, what, "a refused payload decoded something");
        Check(decoded.ToError().Message == connstr::codec::kErrMalformedPacket, what,
              "a refused payload is not a malformed packet");
        return false;
    }
    const std::string again = encode(decoded.Value);
    const connstr::codec::Decoded<T> redecoded = decode(again);
    Check(redecoded.ok(), what, "the value encoded again is refused");
    Check(redecoded.Value == decoded.Value, what, "the value encoded again decodes differently");
    return true;
}

}  // namespace fuzz
