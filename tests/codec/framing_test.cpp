/*
 * Checks that payloads survive the split into packets and the join back. FramePayload and
 * FrameLocalFileData write packets, and PacketReader takes the bytes through Append in pieces of
 * any size and gives whole payloads back through Next. Both sides work on a sequence counter owned
 * by the caller and leave it at the id that the next packet must carry, so a round trip is right
 * only if the writing and the reading counter end equal. After an Append a caller asks Next until
 * it answers NeedMore or a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "util/connstr/codec/framing.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

// Headers of every packet in a framed stream: (length, id).
std::vector<std::pair<std::size_t, int>> Headers(std::string_view wire) {
    // The length in a header leaves out the four header bytes, so each step skips 4 + length. The
    // min keeps a cut last packet from moving past the end of the view, which would be undefined,
    // and a rest under four bytes is dropped.
    std::vector<std::pair<std::size_t, int>> out;
    while (wire.size() >= 4) {
        // Without the casts a signed char of 0xFF would extend its sign over the upper bits. The
        // bytes are little-endian: 02 00 00 is 2.
        const std::size_t length = static_cast<unsigned char>(wire[0]) | (static_cast<unsigned char>(wire[1]) << 8) |
                                   (static_cast<unsigned char>(wire[2]) << 16);
        out.emplace_back(length, static_cast<unsigned char>(wire[3]));
        wire.remove_prefix(std::min(wire.size(), 4 + length));
    }
    return out;
}

TEST(Framing, SmallPayloadsAndThePingExample) {
    std::uint8_t sequence = 0;
    // One byte of payload gives length 01 00 00, id 00, then the byte itself.
    EXPECT_EQ(ToHex(FramePayload(Hex("0e"), sequence)), "010000000e");
    EXPECT_EQ(sequence, 1);
    // An empty payload still takes a packet and uses up an id.
    EXPECT_EQ(ToHex(FramePayload("", sequence)), "00000001");
    EXPECT_EQ(sequence, 2);
}

TEST(Framing, LocalFileData) {
    std::uint8_t sequence = 2;
    // The last argument caps a packet at two bytes here, so five bytes become ab, cd and e with
    // ids 2, 3 and 4. The empty packet with id 5 ends the data, which leaves the counter at 6.
    EXPECT_EQ(ToHex(FrameLocalFileData("abcde", sequence, 2)),
              "020000026162"
              "020000036364"
              "0100000465"
              "00000005");
    EXPECT_EQ(sequence, 6);
    // With no data just the ending packet is sent, not an empty data packet before it.
    EXPECT_EQ(ToHex(FrameLocalFileData("", sequence)), "00000006");
    EXPECT_EQ(sequence, 7);
}

struct SplitCase {
    const char* Name;
    std::size_t Size;
    std::vector<std::pair<std::size_t, int>> Headers;
};

TEST(Framing, SplitsAtSixteenMebibytesLessOne) {
    // The largest length that three bytes can hold. A packet this full tells the reader that
    // another follows, so a payload of a multiple of it needs an empty packet at its end.
    constexpr std::size_t kMax = 0xFFFFFF;
    const SplitCase cases[] = {
        {"one byte under the limit", kMax - 1, {{kMax - 1, 0}}},
        {"exactly the limit ends with an empty packet", kMax, {{kMax, 0}, {0, 1}}},
        {"one byte over", kMax + 1, {{kMax, 0}, {1, 1}}},
        {"two full chunks", 2 * kMax, {{kMax, 0}, {kMax, 1}, {0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string payload(c.Size, '\0');
        // Changing marks, 4093 bytes apart, make a lost, repeated or swapped piece visible when
        // the payloads are compared.
        for (std::size_t i = 0; i < payload.size(); i += 4093) payload[i] = static_cast<char>(i * 7);
        std::uint8_t sequence = 0;
        const std::string wire = FramePayload(payload, sequence);
        EXPECT_EQ(Headers(wire), c.Headers);
        // Counting from 0, the next id equals the number of packets, such as 3 for two full chunks
        // and their empty end.
        EXPECT_EQ(sequence, c.Headers.size());

        // Join again, fed in uneven chunks.
        PacketReader reader;
        std::uint8_t readSequence = 0;
        Frame frame;
        // The step does not line up with packet borders: a full packet of 16,777,219 bytes with
        // its header is complete only at the fourth piece. The loop also stops on a failure, which
        // the assertion below then reports.
        for (std::size_t at = 0; at < wire.size(); at += 5 * 1024 * 1024 + 3) {
            reader.Append(std::string_view(wire).substr(at, 5 * 1024 * 1024 + 3));
            frame = reader.Next(readSequence);
            if (frame.Status != FrameStatus::NeedMore) break;
        }
        ASSERT_EQ(frame.Status, FrameStatus::Ready);
        // Compared as a bool, so that a failure does not print megabytes.
        EXPECT_TRUE(frame.Payload == payload);
        EXPECT_EQ(readSequence, sequence);
        EXPECT_FALSE(reader.HasBuffered());
    }
}

TEST(Framing, SequenceIdsWrapAround) {
    // The counter is one byte, so the wrap falls inside one payload: its packets carry 255 and 0,
    // and 1 is next.
    std::uint8_t sequence = 0xFF;
    const std::string wire = FramePayload(std::string(0xFFFFFF + 2, 'q'), sequence);
    EXPECT_EQ(Headers(wire), (std::vector<std::pair<std::size_t, int>>{{0xFFFFFF, 0xFF}, {2, 0}}));
    EXPECT_EQ(sequence, 1);

    PacketReader reader;
    std::uint8_t expected = 0xFF;
    reader.Append(wire);
    EXPECT_EQ(reader.Next(expected).Status, FrameStatus::Ready);
    EXPECT_EQ(expected, 1);
}

TEST(Framing, ReaderWaitsForCompletePacketsAndKeepsTheRest) {
    PacketReader reader;
    std::uint8_t sequence = 0;
    // Two packets in one stream: "abc" with id 0 and "d" with id 1.
    const std::string wire = Hex("03000000 616263 01000001 64");
    // Six bytes are the header and two of the three payload bytes. Asking too early must use up
    // neither bytes nor the sequence id, or the first payload would not come out whole afterwards.
    for (std::size_t i = 0; i < 6; ++i) {
        reader.Append(wire.substr(i, 1));
        EXPECT_EQ(reader.Next(sequence).Status, FrameStatus::NeedMore) << i;
    }
    // Brings the last byte of the first packet together with the whole second one, so the reader
    // has to keep what follows the first payload.
    reader.Append(wire.substr(6));
    Frame first = reader.Next(sequence);
    ASSERT_EQ(first.Status, FrameStatus::Ready);
    EXPECT_EQ(first.Payload, "abc");
    EXPECT_TRUE(reader.HasBuffered());
    Frame second = reader.Next(sequence);
    ASSERT_EQ(second.Status, FrameStatus::Ready);
    EXPECT_EQ(second.Payload, "d");
    EXPECT_EQ(sequence, 2);
    EXPECT_FALSE(reader.HasBuffered());
    EXPECT_EQ(reader.Next(sequence).Status, FrameStatus::NeedMore);
}

TEST(Framing, AFrameReadIntoAgainHoldsEachPayloadWhole) {
    // One frame reused for every payload, as the connection reads: a shorter
    // payload after a longer one leaves nothing of it behind, and a joined
    // payload and a failure come through it as through a new frame.
    const std::string joined(kMaxPacketPayload + 5, 'j');
    // The four payloads take ids 0 to 4, since the joined one needs two packets. The reader
    // therefore expects 5 when the packet with id 9 arrives.
    std::uint8_t writeSequence = 0;
    std::string wire;
    for (const std::string& payload :
         {std::string("a long first payload"), std::string("ab"), joined, std::string("c")})
        wire += FramePayload(payload, writeSequence);
    wire += Hex("01000009 78");  // a sequence id ahead
    PacketReader reader;
    reader.Append(wire);
    std::uint8_t sequence = 0;
    Frame frame;
    std::vector<std::string> got;
    for (reader.Next(sequence, frame); frame.Status == FrameStatus::Ready; reader.Next(sequence, frame)) {
        // The big payload is replaced by the outcome of its comparison, which keeps the expected
        // list and a failure message short.
        got.push_back(frame.Payload.size() > 100 ? "joined " + std::to_string(frame.Payload == joined) : frame.Payload);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a long first payload", "ab", "joined 1", "c"}));
    EXPECT_EQ(frame.Status, FrameStatus::SyncAhead);
    EXPECT_EQ(frame.Expected, 5);
    EXPECT_EQ(frame.Received, 9);
}

struct BadFrameCase {
    const char* Name;
    // The id the reader is told to expect, which need not be the one in Wire.
    std::uint8_t Expected;
    std::string Wire;
    FrameStatus Status;
    const char* Message;
};

TEST(Framing, BrokenStreams) {
    // The first two cases differ from the expected id by one in either direction. In the third the
    // ids agree, so the length alone causes the failure.
    const BadFrameCase cases[] = {
        {"id ahead", 1, Hex("01000002 00"), FrameStatus::SyncAhead,
         "commands out of sync. Did you run multiple statements at once?"},
        {"id behind", 2, Hex("01000001 00"), FrameStatus::SyncBehind,
         "commands out of sync. You can't run this command now"},
        {"zero length at the start of a payload", 0, Hex("00000000"), FrameStatus::ZeroLength, "malformed packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PacketReader reader;
        reader.Append(c.Wire);
        std::uint8_t sequence = c.Expected;
        const Frame frame = reader.Next(sequence);
        EXPECT_EQ(frame.Status, c.Status);
        EXPECT_EQ(frame.ToError().Message, c.Message);
    }
    PacketReader reader;
    reader.Append(Hex("01000005 00"));
    std::uint8_t sequence = 3;
    const Frame ahead = reader.Next(sequence);
    EXPECT_EQ(ahead.Expected, 3);
    EXPECT_EQ(ahead.Received, 5);
}

TEST(Framing, ServerSideReadsEmptyPayloads) {
    PacketReader reader(PacketReader::EmptyPayloads::Allowed);
    std::uint8_t sequence = 3;
    // The second packet is empty and has the right id. A reader built without Allowed reports
    // ZeroLength for such a packet, as in BrokenStreams.
    reader.Append(Hex("01000003 61 00000004"));
    EXPECT_EQ(reader.Next(sequence).Payload, "a");
    const Frame empty = reader.Next(sequence);
    EXPECT_EQ(empty.Status, FrameStatus::Ready);
    EXPECT_EQ(empty.Payload, "");
    EXPECT_EQ(sequence, 5);
}

TEST(Framing, EmptyPacketAfterAFullChunkIsNotMalformed) {
    std::uint8_t sequence = 0;
    PacketReader reader;
    // Exactly 0xFFFFFF bytes are framed as a full packet and an empty one. Here the empty packet
    // ends a payload already begun, so the rule against zero length at the start does not apply.
    reader.Append(FramePayload(std::string(0xFFFFFF, 'z'), sequence));
    std::uint8_t readSequence = 0;
    const Frame frame = reader.Next(readSequence);
    ASSERT_EQ(frame.Status, FrameStatus::Ready);
    EXPECT_EQ(frame.Payload.size(), 0xFFFFFFu);
}

TEST(Framing, WriteLimit) {
    // The limit itself is still allowed; 11 bytes against 10 are the first to fail.
    EXPECT_TRUE(CheckPacketLimit(10, 10).ok());
    const auto tooLarge = CheckPacketLimit(11, 10);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().Message,
              "packet for query is too large. Try adjusting the 'max_allowed_packet' variable on the server");
    // A limit of 0 switches the check off, so even 2^30 bytes pass.
    EXPECT_TRUE(CheckPacketLimit(1u << 30, 0).ok());
}

}  // namespace
