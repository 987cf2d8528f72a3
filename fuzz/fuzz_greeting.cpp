// The server greeting. Besides "no crash": a refused greeting decodes
// nothing; an accepted one encodes and decodes to itself; the checked reading
// (ReadGreeting) accepts only what decodes, with the same value, and refuses
// with one of its messages or the server's error.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload = fuzz::AsText(data, size);
    const Decoded<Greeting> decoded = DecodeGreeting(payload);
    // The encoder always writes the full layout: from a very old greeting
    // (it ends after the capability flags) it adds a second scramble part.
    const bool oldLayout = decoded.ok() && payload.size() == decoded.Value.ServerVersion.size() + 17;
    const auto decodeAgain = [oldLayout](std::string_view again) {
        Decoded<Greeting> d = DecodeGreeting(again);
        if (oldLayout) d.Value.Scramble.resize(8);
        return d;
    };
    fuzz::CheckDecoded(decoded, EncodeGreeting, decodeAgain, "greeting");

    const util::Result<Greeting> read = ReadGreeting(payload);
    if (read) {
        fuzz::Check(decoded.ok() && read.value() == decoded.Value, "ReadGreeting accepts what does not decode");
        fuzz::Check(read->ProtocolVersion >= 10, "ReadGreeting accepts a version below 10");
        return 0;
    }
    const std::string& message = read.error().Message;
    if (read.error().Kind == util::ErrorKind::Server) {
        const Decoded<ServerError> err = DecodeErr(payload);
        fuzz::Check(err.ok() && message == err.Value.Text(), "a greeting's server error is not the ERR packet",
                    message);
        return 0;
    }
    fuzz::Check(message == kErrMalformedPacket || message == kErrNoProtocol41 ||
                    message.starts_with("unsupported protocol version "),
                "ReadGreeting refuses with an unknown message", message);
    return 0;
}
