/*
 * Builds the server's half of each MySQL login as steps appended to a FakeScript; nothing is sent
 * here. AddMySqlLogin starts with MySqlGreeting, adds the TLS steps where MySqlLoginUsesTls says
 * so, then the handshake response, and then branches by login. The paths that succeed meet again
 * at the final OK, while the wrong password returns early with its ERR. The order of the calls is
 * the order on the wire, and sequence ids follow from it.
 */
#include "support/fake_server/mysql_logins.h"

#include "support/test_crypto.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"

namespace testsupport {

namespace codec = connstr::codec;

namespace {

// Every flag that MySQL 9.7 announces but CLIENT_SSL (which FakeGreeting::Tls
// adds).
constexpr std::uint32_t kMySqlCapabilities = 0xDFFFF7FF;

std::string MoreData(std::string_view data) { return codec::EncodeAuthMoreData(data); }

// The scramble goes out as 21 bytes: the 20 of kMySqlSwitchScramble and a closing NUL, as MySQL
// ends its auth data.
std::string SwitchToSha256() {
    return codec::EncodeAuthSwitch(
        codec::AuthSwitchRequest{"sha256_password", std::string(kMySqlSwitchScramble) + std::string(1, '\0')});
}

codec::OkPacket LoginOk() {
    codec::OkPacket ok;
    ok.StatusFlags = codec::SERVER_STATUS_AUTOCOMMIT;
    return ok;
}

}  // namespace

FakeGreeting MySqlGreeting() {
    FakeGreeting greeting;
    greeting.ServerVersion = "9.7.4-fake";
    greeting.Capabilities = kMySqlCapabilities;
    // Adds CLIENT_SSL when encoded: 0xDFFFF7FF | 0x800 gives 0xDFFFFFFF.
    greeting.Tls = true;
    greeting.Collation = 255;  // utf8mb4_0900_ai_ci
    greeting.AuthMethod = "caching_sha2_password";
    return greeting;
}

bool MySqlLoginUsesTls(MySqlLogin login) {
    return login == MySqlLogin::CachingSha2FullTls || login == MySqlLogin::Sha256Tls;
}

FakeScript& AddMySqlLogin(FakeScript& script, MySqlLogin login, std::string_view user) {
    script.Greeting(MySqlGreeting());
    if (MySqlLoginUsesTls(login)) script.ExpectSslRequest().StartTls();
    script.ExpectHandshakeResponse();
    switch (login) {
        // 0x03 says the cached check succeeded, so the client sends nothing more before the OK;
        // 0x04 below asks for the full way.
        case MySqlLogin::CachingSha2Fast: script.Send(MoreData("\x03")); break;
        case MySqlLogin::CachingSha2FullTls:
        case MySqlLogin::CachingSha2FullSocket: script.Send(MoreData("\x04")).ExpectPayload("the password"); break;
        // Sequence ids here: greeting 0, response 1, 0x04 2, key request 3, key 4, encrypted
        // password 5, OK 6.
        case MySqlLogin::CachingSha2FullRsa:
            script.Send(MoreData("\x04"))
                .ExpectPayloadEq("\x02", "the key request")
                .Send(MoreData(TestRsaPublicPem()))
                .ExpectPayload("the encrypted password");
            break;
        case MySqlLogin::CachingSha2Empty: break;
        // Returns from inside the switch, since the shared OK below would otherwise follow the
        // ERR.
        case MySqlLogin::CachingSha2Wrong:
            return script.Send(MoreData("\x04"))
                .ExpectPayloadEq("\x02", "the key request")
                .Send(MoreData(TestRsaPublicPem()))
                .ExpectPayload("the encrypted password")
                .SendErr(1045, "28000",
                         "Access denied for user '" + std::string(user) + "'@'127.0.0.1' (using password: YES)");
        case MySqlLogin::Sha256Tls:
        case MySqlLogin::Sha256Empty: script.Send(SwitchToSha256()).ExpectPayload("the switched answer"); break;
        // The key request is 0x01 here but 0x02 for caching_sha2_password.
        case MySqlLogin::Sha256Rsa:
            script.Send(SwitchToSha256())
                .ExpectPayloadEq("\x01", "the key request")
                .Send(MoreData(TestRsaPublicPem()))
                .ExpectPayload("the encrypted password");
            break;
    }
    return script.SendOk(LoginOk());
}

}  // namespace testsupport
