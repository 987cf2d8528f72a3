// Packet framing: a logical payload travels as one or more packets, each a
// 4-byte header (int<3> length, int<1> sequence id) and at most 0xFFFFFF
// payload bytes. A payload of a multiple of 0xFFFFFF bytes ends with an
// empty packet. Sequence ids count up modulo 256 within one exchange.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_basic_packets.html
//
// Sequence ids: one counter per connection, `std::uint8_t sequence`, is the
// id of the next packet in either direction. It is 0 when a command starts
// (the connection sets it to 0 before writing a command) and when the
// greeting is awaited. FramePayload and PacketReader::Next both take it by
// reference and move it on past every packet they write or accept, so the
// client's next packet in an exchange automatically carries the last
// received id + 1. The fake server uses the same two pieces the other way
// round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace connstr::codec {

// The texts of a sequence id out of step, and of a packet over the limit.
inline constexpr std::string_view kErrPktSyncMul = "commands out of sync. Did you run multiple statements at once?";
inline constexpr std::string_view kErrPktSync = "commands out of sync. You can't run this command now";
inline constexpr std::string_view kErrPktTooLarge =
    "packet for query is too large. Try adjusting the 'max_allowed_packet' variable on the server";

inline constexpr std::size_t kMaxPacketPayload = 0xFFFFFF;
inline constexpr std::size_t kPacketHeaderSize = 4;
// The largest logical payload the reader joins: the server's own ceiling for
// max_allowed_packet. A peer announcing more is treated as broken.
inline constexpr std::size_t kMaxJoinedPayload = std::size_t{1} << 30;

// The whole wire form of one logical payload: packets of 0xFFFFFF bytes,
// then the rest (possibly empty). Advances `sequence` past every packet.
std::string FramePayload(std::string_view payload, std::uint8_t& sequence);

// LOCAL INFILE data: the file content as packets of at most `chunk` bytes
// (clamped to 1..kMaxPacketPayload), each its own packet, then one empty
// packet that ends the file. Empty content (an empty, refused or unreadable
// file) gives the empty packet alone. Advances `sequence` past every packet.
inline constexpr std::size_t kLocalFileChunk = 16 * 1024;
std::string FrameLocalFileData(std::string_view content, std::uint8_t& sequence, std::size_t chunk = kLocalFileChunk);

// The write-side limit: a payload longer than `limit` bytes fails with
// "packet for query is too large. Try adjusting the 'max_allowed_packet'
// variable on the server" and must not be sent. A limit of 0 or less means
// the limit is not known yet and nothing is refused.
util::Status CheckPacketLimit(std::size_t payloadSize, std::int64_t limit);

// What PacketReader::Next found.
enum class FrameStatus {
    NeedMore,    // no complete logical payload buffered yet
    Ready,       // `Payload` holds one complete logical payload
    ZeroLength,  // a packet header with length 0 at the start of a payload
    SyncAhead,   // sequence id ahead of the expected one
    SyncBehind,  // sequence id behind the expected one
    TooLarge,    // joined payload beyond kMaxJoinedPayload
};

struct Frame {
    FrameStatus Status = FrameStatus::NeedMore;
    std::string Payload;
    std::uint8_t Expected = 0;  // for the sync failures: the id we expected
    std::uint8_t Received = 0;  // ... and the one that came

    // The error of a failed status: "malformed packet" for ZeroLength and
    // TooLarge, the two "commands out of sync" texts for the sync failures.
    // Not meaningful for NeedMore and Ready.
    util::Error ToError() const;
};

// Incremental reader: raw bytes go in with Append() in chunks of any size;
// Next() gives one complete logical payload at a time, joining 0xFFFFFF
// chunks and checking every packet's sequence id against `sequence`. After
// a failure the stream is out of step and the reader must not be used again
// (the connection closes). Bytes past the returned payload stay buffered.
class PacketReader {
public:
    // A server never sends an empty logical payload, so for the client an
    // empty packet at the start of a payload is a broken stream (ZeroLength).
    // A client does send them (the end of LOCAL INFILE data): the fake
    // server reads with Allowed and gets them as empty payloads.
    enum class EmptyPayloads { Malformed, Allowed };

    explicit PacketReader(EmptyPayloads empty = EmptyPayloads::Malformed) : empty_(empty) {}

    void Append(std::string_view bytes);
    Frame Next(std::uint8_t& sequence);
    // The same into `frame`, whose payload keeps its room for the next one.
    void Next(std::uint8_t& sequence, Frame& frame);

    // Bytes that arrived and were not yet returned (the "busy buffer" check).
    bool HasBuffered() const { return buffer_.size() > consumed_ || !partial_.empty() || inPayload_; }
    std::size_t Buffered() const { return buffer_.size() - consumed_; }

private:
    EmptyPayloads empty_;
    std::string buffer_;
    std::size_t consumed_ = 0;  // bytes of buffer_ already taken
    std::string partial_;       // chunks of a payload being joined
    bool inPayload_ = false;    // a 0xFFFFFF chunk was taken, more follow
};

}  // namespace connstr::codec
