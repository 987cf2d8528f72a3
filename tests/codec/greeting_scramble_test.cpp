// A greeting written and read back keeps its scramble (read as twenty
// bytes, zeros after a shorter one) and its method, whatever the
// scramble's length up to twenty bytes: the second part of the scramble is
// written padded to thirteen bytes (the length byte counts them), and the
// method name follows it.
#include <gtest/gtest.h>

#include "support/hex.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"

namespace {

using namespace connstr::codec;

TEST(GreetingScramble, EveryLengthReadsBack) {
    const std::string twenty = testsupport::Hex("0102030405060708090a0b0c0d0e0f1011121314");
    for (std::size_t length = 8; length <= 20; ++length) {
        SCOPED_TRACE(length);
        Greeting g;
        g.ServerVersion = "8.0.36";
        g.ConnectionId = 7;
        g.Scramble = twenty.substr(0, length);
        g.Capabilities = 0xDFFFFFFF & ~CLIENT_SSL;
        g.Collation = 255;
        g.AuthMethod = "caching_sha2_password";
        const auto read = ReadGreeting(EncodeGreeting(g));
        ASSERT_TRUE(read.ok()) << read.error().Message;
        EXPECT_EQ(testsupport::ToHex(read.value().Scramble),
                  testsupport::ToHex(g.Scramble + std::string(20 - length, '\0')));
        EXPECT_EQ(read.value().AuthMethod, "caching_sha2_password");
    }
}

}  // namespace
