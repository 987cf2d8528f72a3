// The packets a local file goes out in: chunks of the size asked for, kept
// within 1 and the largest payload whatever is asked (a chunk of 0 would
// never get through the file, one above the largest payload would not fit
// a packet's length), then the empty packet that ends the file.
#include <gtest/gtest.h>

#include <vector>

#include "util/connstr/codec/framing.h"

namespace {

using namespace connstr::codec;

// The payload lengths of the packets in `framed`, and their sequence numbers
// counted from `first`; fails when a header does not follow the one before.
std::vector<std::size_t> PacketSizes(const std::string& framed, std::uint8_t first) {
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    std::uint8_t expected = first;
    while (at + kPacketHeaderSize <= framed.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(framed.data() + at);
        const std::size_t size = h[0] | (h[1] << 8) | (h[2] << 16);
        EXPECT_EQ(h[3], expected++) << "packet " << sizes.size();
        sizes.push_back(size);
        at += kPacketHeaderSize + size;
    }
    EXPECT_EQ(at, framed.size());
    return sizes;
}

TEST(LocalFileChunks, ChunkSizeKeptWithinItsBounds) {
    struct Case {
        const char* Name;
        std::size_t Content;
        std::size_t Chunk;
        std::vector<std::size_t> Sizes;
    };
    const Case cases[] = {
        {"a chunk of 0 taken as 1", 3, 0, {1, 1, 1, 0}},
        {"a chunk of 1", 3, 1, {1, 1, 1, 0}},
        {"the default chunk, one byte more", kLocalFileChunk + 1, kLocalFileChunk, {kLocalFileChunk, 1, 0}},
        {"a chunk above the largest payload",
         kMaxPacketPayload + 1,
         kMaxPacketPayload + 100,
         {kMaxPacketPayload, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string content(c.Content, 'x');
        std::uint8_t sequence = 7;
        const std::string framed = FrameLocalFileData(content, sequence, c.Chunk);
        EXPECT_EQ(PacketSizes(framed, 7), c.Sizes);
        EXPECT_EQ(sequence, static_cast<std::uint8_t>(7 + c.Sizes.size()));
        EXPECT_EQ(framed.size(), c.Content + kPacketHeaderSize * c.Sizes.size());
    }
}

}  // namespace
