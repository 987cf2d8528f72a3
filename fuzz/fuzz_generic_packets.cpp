// OK, ERR and EOF packets: the same payload through each decoder. Besides
// "no crash": a refused payload decodes nothing; an accepted one encodes and
// decodes to itself; an ERR packet's text has the form of a server error,
// with the server's bytes escaped.
#include <cstdint>

#include "codec_checks.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/quote.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload = fuzz::AsText(data, size);

    const Decoded<OkPacket> ok = DecodeOk(payload);
    if (fuzz::CheckDecoded(ok, EncodeOk, DecodeOk, "OK packet")) {
        fuzz::Check(ok.Value.Header == kOkHeader || ok.Value.Header == kEofHeader, "an OK packet with another header");
    }

    const Decoded<ServerError> err = DecodeErr(payload);
    if (fuzz::CheckDecoded(err, EncodeErr, DecodeErr, "ERR packet")) {
        const std::string text = err.Value.Text();
        // The server's state and message reach the console only in their
        // escaped form: no control character but line feed and tab.
        const std::string want =
            "Error " + std::to_string(err.Value.Number) +
            (err.Value.SqlState ? " (" + util::PeerText(*err.Value.SqlState) + ")" : std::string()) + ": " +
            util::PeerText(err.Value.Message, util::PeerLines::Keep);
        fuzz::Check(text == want, "a server error's text has another form", text);
        for (const unsigned char c : text) {
            fuzz::Check(c >= 0x20 ? c != 0x7F : (c == '\n' || c == '\t'),
                        "a control byte of the server reaches its text");
        }
        fuzz::Check(!err.Value.SqlState || err.Value.SqlState->size() == 5, "an SQL state not of 5 bytes");
        const util::Error error = err.Value.ToError();
        fuzz::Check(
            error.Kind == util::ErrorKind::Server && error.ServerNumber == err.Value.Number && error.Message == text,
            "a server error's error value differs from it");
    }

    const Decoded<EofPacket> eof = DecodeEof(payload);
    fuzz::CheckDecoded(eof, EncodeEof, DecodeEof, "EOF packet");
    if (IsEofPacket(payload)) {
        fuzz::Check(!payload.empty() && static_cast<unsigned char>(payload[0]) == kEofHeader && payload.size() < 9,
                    "IsEofPacket takes a payload that is no EOF");
    }
    return 0;
}
