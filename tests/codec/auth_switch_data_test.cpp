// The scramble a method switch brings: the request's data without the zero
// byte servers put after it, at most twenty bytes. A server that sends the
// twenty bytes alone (no zero byte) must get an answer over all twenty, and
// one that sends fewer must not have its zero byte taken into the scramble:
// either mistake sends an answer the server refuses.
#include <gtest/gtest.h>

#include "codec/codec_test_util.h"
#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/scramble.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

const std::string kPassword = "123456";
const std::string kOk = Hex("00 00 00 0200 0000");
const std::string kTwenty = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");

std::string Greeting() {
    connstr::codec::Greeting g;
    g.ServerVersion = "8.0.36";
    g.ConnectionId = 1;
    g.Scramble = Hex("101112131415161718191a1b1c1d1e1f20212223");
    g.Capabilities = 0xDFFFFFFF & ~CLIENT_SSL;
    g.Collation = 255;
    g.AuthMethod = "caching_sha2_password";
    return EncodeGreeting(g);
}

TEST(AuthSwitchData, ScrambleIsTheDataWithoutItsZeroByte) {
    struct Case {
        const char* Name;
        std::string Data;      // of the switch request
        std::string Scramble;  // that the answer is computed from
    };
    const Case cases[] = {
        {"twenty bytes and a zero byte", kTwenty + std::string(1, '\0'), kTwenty},
        {"twenty bytes, no zero byte", kTwenty, kTwenty},
        {"eight bytes and a zero byte", kTwenty.substr(0, 8) + std::string(1, '\0'), kTwenty.substr(0, 8)},
        {"more than twenty bytes", kTwenty + "tail", kTwenty},
        {"a zero byte inside, none at the end", kTwenty.substr(0, 10) + std::string(1, '\0') + kTwenty.substr(11),
         kTwenty.substr(0, 10) + std::string(1, '\0') + kTwenty.substr(11)},
    };
    connstr::ConnectionSettings settings;
    settings.UserName = "root";
    settings.Password = kPassword;
    for (const auto& c : cases) {
        for (const char* method : {"mysql_native_password", "caching_sha2_password", "sha256_password"}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + method);
            const std::string_view m = method;
            std::vector<std::string> replies = {EncodeAuthSwitch({method, c.Data})};
            if (m == "caching_sha2_password") replies.push_back(Hex("0104"));
            if (m != "mysql_native_password") replies.push_back(Hex("01") + testsupport::TestRsaPublicPem());
            replies.push_back(kOk);
            const auto t = testsupport::RunEngine(settings, {}, Greeting(), replies);
            ASSERT_EQ(t.End, AuthActionKind::Done) << t.Error.Message;
            ASSERT_GE(t.Sent.size(), 2u);
            if (m == "mysql_native_password") {
                EXPECT_EQ(ToHex(t.Sent[1]), ToHex(NativePasswordScramble(kPassword, c.Scramble)));
            } else {
                if (m == "caching_sha2_password") {
                    EXPECT_EQ(ToHex(t.Sent[1]), ToHex(CachingSha2Scramble(kPassword, c.Scramble)));
                }
                // The RSA answer masks the password with the same scramble.
                EXPECT_EQ(ToHex(testsupport::TestRsaDecrypt(t.Sent.back())),
                          ToHex(XorRepeated(kPassword + std::string(1, '\0'), c.Scramble)));
            }
        }
    }
}

}  // namespace
