#include "util/connstr/codec/framing.h"

#include <algorithm>

#include "util/connstr/codec/bytes.h"

namespace connstr::codec {

namespace {

void AppendHeader(std::string& out, std::size_t length, std::uint8_t sequence) {
    ByteWriter header;
    header.Int3(static_cast<std::uint32_t>(length)).Int1(sequence);
    out.append(header.Data());
}

}  // namespace

std::string FramePayload(std::string_view payload, std::uint8_t& sequence) {
    std::string out;
    out.reserve(payload.size() + PacketHeaderSize * (payload.size() / MaxPacketPayload + 1));
    for (;;) {
        const std::size_t chunk = std::min(payload.size(), MaxPacketPayload);
        AppendHeader(out, chunk, sequence++);
        out.append(payload.substr(0, chunk));
        payload.remove_prefix(chunk);
        // A full chunk says "more follows", so a payload that ends on a chunk
        // boundary still needs the short (empty) packet after it.
        if (chunk < MaxPacketPayload) break;
    }
    return out;
}

std::string FrameLocalFileData(std::string_view content, std::uint8_t& sequence, std::size_t chunk) {
    chunk = std::clamp<std::size_t>(chunk, 1, MaxPacketPayload);
    std::string out;
    out.reserve(content.size() + PacketHeaderSize * (content.size() / chunk + 2));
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
    if (limit > 0 && payloadSize > static_cast<std::uint64_t>(limit)) {
        return util::Error(std::string(ErrPktTooLarge));
    }
    return {};
}

util::Error Frame::ToError() const {
    switch (Status) {
        case FrameStatus::SyncAhead: return util::Error(std::string(ErrPktSyncMul));
        case FrameStatus::SyncBehind: return util::Error(std::string(ErrPktSync));
        default: return util::Error(std::string(ErrMalformedPacket));
    }
}

void PacketReader::Append(std::string_view bytes) {
    // Drop what was consumed before growing, so the buffer stays small.
    if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > (1u << 16) && consumed_ * 2 > buffer_.size()) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

Frame PacketReader::Next(std::uint8_t& sequence) {
    Frame frame;
    for (;;) {
        // ---- one packet header ----
        if (buffer_.size() - consumed_ < PacketHeaderSize) return frame;  // NeedMore
        ByteReader header(std::string_view(buffer_).substr(consumed_, PacketHeaderSize));
        const std::size_t length = header.Int3();
        const std::uint8_t id = header.Int1();

        // A zero-length packet is legal only as the end of a split payload.
        if (length == 0 && !inPayload_ && empty_ == EmptyPayloads::Malformed) {
            frame.Status = FrameStatus::ZeroLength;
            return frame;
        }
        if (id != sequence) {
            frame.Status = id > sequence ? FrameStatus::SyncAhead : FrameStatus::SyncBehind;
            frame.Expected = sequence;
            frame.Received = id;
            return frame;
        }
        if (partial_.size() + length > MaxJoinedPayload) {
            frame.Status = FrameStatus::TooLarge;
            return frame;
        }
        if (buffer_.size() - consumed_ - PacketHeaderSize < length) return frame;  // NeedMore

        // ---- take the body ----
        const std::string_view body = std::string_view(buffer_).substr(consumed_ + PacketHeaderSize, length);
        consumed_ += PacketHeaderSize + length;
        ++sequence;
        if (length == MaxPacketPayload) {
            partial_.append(body);
            inPayload_ = true;
            continue;
        }
        if (inPayload_) {
            partial_.append(body);
            frame.Payload = std::move(partial_);
            partial_.clear();
            inPayload_ = false;
        } else {
            frame.Payload.assign(body);
        }
        frame.Status = FrameStatus::Ready;
        return frame;
    }
}

}  // namespace connstr::codec
