// A handshake response with connection attributes (CLIENT_CONNECT_ATTRS), as
// other clients send them: the decoder reads past them, whether there are
// none or some, and refuses a length that runs past the payload.
#include <gtest/gtest.h>

#include <string>

#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"

namespace {

using namespace connstr::codec;

TEST(HandshakeAttributes, ReadPastOrRefused) {
    HandshakeResponse response;
    response.Capabilities = CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH | CLIENT_CONNECT_ATTRS |
                            CLIENT_CONNECT_WITH_DB;
    response.UserName = "root";
    response.AuthResponse = std::string(20, 'a');
    response.DatabaseName = "qan_fat";
    response.AuthMethod = "mysql_native_password";
    auto encoded = EncodeHandshakeResponse(response);
    ASSERT_TRUE(encoded);
    const std::string none = encoded.value();  // ends in the length 0: no attributes
    ASSERT_EQ(none.back(), '\0');
    const std::string base = none.substr(0, none.size() - 1);
    struct Case {
        const char* Name;
        std::string Payload;
        bool Ok;
    };
    const Case cases[] = {
        {"none", none, true},
        {"some",
         base + "\x0b"
                "\x04_pid\x05"
                "12345",
         true},
        {"length past the end",
         base + "\x0c"
                "\x04_pid\x05"
                "12345",
         false},
        {"more after them",
         base + "\x00"
                "x",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto decoded = DecodeHandshakeResponse(c.Payload);
        EXPECT_EQ(decoded.ok(), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(decoded.Value, response);
        }
    }
}

}  // namespace
