// The framing reader. Input: the first sequence id, a mode byte (bit 0: the
// fake server's reading, empty payloads allowed), a count k and k chunk
// sizes, then the bytes on the wire. Besides "no crash":
// - the wire given whole and the wire given in chunks give the same frames;
// - the payloads taken, framed again from the same first id, are exactly the
//   bytes the reader consumed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "util/connstr/codec/framing.h"

namespace {

using namespace connstr::codec;

struct Seen {
    std::vector<Frame> Frames;  // every Ready frame, then the final one
    std::size_t Buffered = 0;
};

bool SameFrame(const Frame& a, const Frame& b) {
    return a.Status == b.Status && a.Payload == b.Payload && a.Expected == b.Expected && a.Received == b.Received;
}

// Appends the chunks in turn, taking every frame after each; stops at the
// first failure.
Seen Read(const std::vector<std::string_view>& chunks, std::uint8_t sequence, PacketReader::EmptyPayloads mode) {
    PacketReader reader(mode);
    Seen seen;
    for (std::string_view chunk : chunks) {
        reader.Append(chunk);
        for (;;) {
            Frame frame = reader.Next(sequence);
            if (frame.Status == FrameStatus::Ready) {
                seen.Frames.push_back(std::move(frame));
                continue;
            }
            if (frame.Status != FrameStatus::NeedMore) {
                fuzz::Check(!frame.ToError().Message.empty(), "a failed frame without a message");
                seen.Frames.push_back(std::move(frame));
                return seen;
            }
            break;
        }
    }
    seen.Frames.emplace_back();  // NeedMore
    seen.Buffered = reader.Buffered();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::uint8_t first = data[0];
    const auto mode = (data[1] & 1) ? PacketReader::EmptyPayloads::Allowed : PacketReader::EmptyPayloads::Malformed;
    const std::size_t k = data[2] % 17;
    if (size < 3 + k) return -1;
    const std::uint8_t* sizes = data + 3;
    const std::string_view wire = fuzz::AsText(data + 3 + k, size - 3 - k);

    std::vector<std::string_view> chunks;
    for (std::size_t at = 0, n = 0; at < wire.size(); ++n) {
        const std::size_t length = k == 0 ? 1 : (sizes[n % k] == 0 ? 1 : sizes[n % k]);
        chunks.push_back(wire.substr(at, length));
        at += chunks.back().size();
    }

    const Seen whole = Read({wire}, first, mode);
    const Seen chunked = Read(chunks, first, mode);
    fuzz::Check(whole.Frames.size() == chunked.Frames.size(), "whole and chunked give a different number of frames");
    for (std::size_t i = 0; i < whole.Frames.size(); ++i) {
        fuzz::Check(SameFrame(whole.Frames[i], chunked.Frames[i]), "whole and chunked give different frames");
    }

    if (whole.Frames.back().Status != FrameStatus::NeedMore) return 0;
    fuzz::Check(whole.Buffered == chunked.Buffered, "whole and chunked leave different bytes buffered");
    std::string framed;
    std::uint8_t sequence = first;
    for (std::size_t i = 0; i + 1 < whole.Frames.size(); ++i) framed += FramePayload(whole.Frames[i].Payload, sequence);
    fuzz::Check(framed == wire.substr(0, wire.size() - whole.Buffered),
                "the payloads framed again differ from the bytes consumed");
    return 0;
}
