// The 4-byte header of one wire packet (int<3> payload length, int<1>
// sequence id; util/connstr/codec/framing.h), read and written with the
// codec's integer fields. The hostile server keeps each packet as it went
// over the wire, header and all, so that a mutation can set the header to
// anything, a length that does not match among them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/framing.h"

namespace hostile {

inline constexpr std::size_t kHeaderSize = connstr::codec::kPacketHeaderSize;

// The payload length that a header announces (the first 4 bytes of `bytes`).
inline std::size_t PayloadLength(std::string_view bytes) {
    connstr::codec::ByteReader header(bytes.substr(0, kHeaderSize));
    return header.Int3();
}

// A header announcing `length` (its low 24 bits) with `sequence`.
inline std::string Header(std::size_t length, unsigned sequence) {
    return connstr::codec::ByteWriter()
        .Int3(static_cast<std::uint32_t>(length & 0xFFFFFF))
        .Int1(static_cast<std::uint8_t>(sequence))
        .Take();
}

// Sets the length that the header of `bytes` announces, keeping its id.
inline void SetPayloadLength(std::string& bytes, std::size_t length) {
    bytes.replace(0, kHeaderSize - 1, Header(length, 0).substr(0, kHeaderSize - 1));
}

// Sets the header's length to that of the payload that follows it.
inline void FixPayloadLength(std::string& bytes) { SetPayloadLength(bytes, bytes.size() - kHeaderSize); }

}  // namespace hostile
