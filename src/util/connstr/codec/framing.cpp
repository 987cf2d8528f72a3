/*
 * Cuts outgoing payloads into packets with headers and joins incoming packets back into payloads.
 * Writers loop over the content, emit a header and a slice, and step the caller's sequence counter
 * once per packet. The reader gathers raw bytes in one buffer, marks how far it has read, and
 * keeps full-size chunks aside until a shorter packet closes the payload. Both directions must be
 * given the same counter within an exchange, because the reader compares each packet's id with it.
 */
#include "util/connstr/codec/framing.h"

#include <algorithm>

#include "util/connstr/codec/bytes.h"

namespace connstr::codec {

namespace {

// The length must fit three bytes; both callers cap it at kMaxPacketPayload first.
void AppendHeader(std::string& out, std::size_t length, std::uint8_t sequence) {
    ByteWriter header;
    header.Int3(static_cast<std::uint32_t>(length)).Int1(sequence);
    out.append(header.Data());
}

}  // namespace

std::string FramePayload(std::string_view payload, std::uint8_t& sequence) {
    std::string out;
    // One header per full chunk plus one for the closing short packet: a payload of exactly
    // 0xFFFFFF bytes takes 1 + 1 headers, 8 bytes in all. An empty payload still gets one.
    out.reserve(payload.size() + kPacketHeaderSize * (payload.size() / kMaxPacketPayload + 1));
    for (;;) {
        const std::size_t chunk = std::min(payload.size(), kMaxPacketPayload);
        // The counter is eight bits wide, so the id after 255 is 0.
        AppendHeader(out, chunk, sequence++);
        out.append(payload.substr(0, chunk));
        payload.remove_prefix(chunk);
        // A full chunk says "more follows", so a payload that ends on a chunk
        // boundary still needs the short (empty) packet after it.
        if (chunk < kMaxPacketPayload) break;
    }
    return out;
}

std::string FrameLocalFileData(std::string_view content, std::uint8_t& sequence, std::size_t chunk) {
    // The lower bound keeps the loop below finite, since a chunk of 0 would never shrink the
    // content.
    chunk = std::clamp<std::size_t>(chunk, 1, kMaxPacketPayload);
    std::string out;
    // The two extra headers cover a partial last chunk and the empty end packet. With 40000 bytes
    // and a chunk of 16384 that is 2 + 2 = 4 packets: 16384, 16384, 7232 and 0 bytes.
    out.reserve(content.size() + kPacketHeaderSize * (content.size() / chunk + 2));
    while (!content.empty()) {
        const std::size_t size = std::min(content.size(), chunk);
        AppendHeader(out, size, sequence++);
        out.append(content.substr(0, size));
        content.remove_prefix(size);
    }
    AppendHeader(out, 0, sequence++);
    return out;
}

util::Status CheckPacketLimit(std::size_t payloadSize, std::int64_t limit) {
    // The sign is tested before the cast, otherwise a negative limit would become a huge unsigned
    // one. A payload of exactly the limit passes.
    if (limit > 0 && payloadSize > static_cast<std::uint64_t>(limit)) {
        return util::Error(std::string(kErrPktTooLarge));
    }
    return {};
}

util::Error Frame::ToError() const {
    switch (Status) {
        case FrameStatus::SyncAhead: return util::Error(std::string(kErrPktSyncMul));
        case FrameStatus::SyncBehind: return util::Error(std::string(kErrPktSync));
        default: return util::Error(std::string(kErrMalformedPacket));
    }
}

void PacketReader::Append(std::string_view bytes) {
    // Drop what was consumed before growing, so the buffer stays small.
    if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > (1u << 16) && consumed_ * 2 > buffer_.size()) {
        // Erasing moves the unread tail to the front, so it waits until more than 64 KiB and over
        // half the buffer are used up. With 70000 of 100000 bytes consumed, only 30000 are moved.
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

Frame PacketReader::Next(std::uint8_t& sequence) {
    Frame frame;
    Next(sequence, frame);
    return frame;
}

void PacketReader::Next(std::uint8_t& sequence, Frame& frame) {
    // The frame may be reused, so its old status and ids are reset here. Its payload is not, and
    // holds a new value only when the status is Ready.
    frame.Status = FrameStatus::NeedMore;
    frame.Expected = frame.Received = 0;
    for (;;) {
        // ---- one packet header ----
        if (buffer_.size() - consumed_ < kPacketHeaderSize) return;  // NeedMore
        ByteReader header(std::string_view(buffer_).substr(consumed_, kPacketHeaderSize));
        const std::size_t length = header.Int3();
        const std::uint8_t id = header.Int1();

        // A zero-length packet is legal only as the end of a split payload.
        if (length == 0 && !inPayload_ && empty_ == EmptyPayloads::Malformed) {
            frame.Status = FrameStatus::ZeroLength;
            return;
        }
        if (id != sequence) {
            frame.Status = id > sequence ? FrameStatus::SyncAhead : FrameStatus::SyncBehind;
            frame.Expected = sequence;
            frame.Received = id;
            return;
        }
        // This is checked from the header alone, before the body has arrived, so an oversized
        // payload is refused without being buffered first.
        if (partial_.size() + length > kMaxJoinedPayload) {
            frame.Status = FrameStatus::TooLarge;
            return;
        }
        // Nothing has been consumed for this packet yet, so the next call parses the same header
        // again. Chunks already joined stay in partial_ between calls.
        if (buffer_.size() - consumed_ - kPacketHeaderSize < length) return;  // NeedMore

        // ---- take the body ----
        const std::string_view body = std::string_view(buffer_).substr(consumed_ + kPacketHeaderSize, length);
        consumed_ += kPacketHeaderSize + length;
        ++sequence;
        if (length == kMaxPacketPayload) {
            partial_.append(body);
            inPayload_ = true;
            continue;
        }
        if (inPayload_) {
            partial_.append(body);
            // A moved-from string has unspecified content, hence the clear that follows; leftovers
            // would end up in the next joined payload.
            frame.Payload = std::move(partial_);
            partial_.clear();
            inPayload_ = false;
        } else {
            frame.Payload.assign(body);
        }
        frame.Status = FrameStatus::Ready;
        return;
    }
}

}  // namespace connstr::codec
