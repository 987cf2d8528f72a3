// Authentication over a real socket against the fake server: every method
// the client answers, the TLS and local-socket paths of full
// authentication, the RSA path under the key the server hands out, method
// switches and refusals, with the ClientLog lines each one writes.
#include <functional>

#include "connection/connection_test_util.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/scramble.h"

namespace {

namespace codec = connstr::codec;
using testsupport::ClientPacket;
using testsupport::FakeScript;
using testsupport::FakeServer;

const std::string Scramble = testsupport::FakeGreeting{}.Scramble;
const std::string Pw(conntest::Password);
const std::string PwNul = Pw + std::string(1, '\0');
const std::string SwitchScramble = "ABCDEFGHIJKLMNOPQRST";

std::string MoreData(std::string_view data) { return codec::EncodeAuthMoreData(data); }
std::string Switch(std::string method, std::string data) {
    return codec::EncodeAuthSwitch(codec::AuthSwitchRequest{std::move(method), std::move(data)});
}

// The handshake response among the packets (after a TLS request, if any).
codec::HandshakeResponse Response(const std::vector<ClientPacket>& packets) {
    for (const auto& packet : packets) {
        if (codec::IsSslRequest(packet.Payload)) continue;
        auto decoded = codec::DecodeHandshakeResponse(packet.Payload);
        EXPECT_TRUE(decoded) << "the first packet after the TLS request is no handshake response";
        return decoded.Value;
    }
    ADD_FAILURE() << "no handshake response";
    return {};
}

struct AuthCase {
    std::string name;
    testsupport::FakeGreeting greeting;
    std::string params;
    std::function<void(FakeScript&)> exchange;  // after the handshake response
    std::string error;                          // empty: the login succeeds
    std::vector<std::string> log;
    std::function<void(const std::vector<ClientPacket>&)> check;
    FakeServer::Kind kind = FakeServer::Kind::Tcp;
    bool responseSent = true;     // false: nothing follows the greeting
    bool passwordInClear = false;  // the method sends it as it is
    std::string credentials = conntest::Credentials;
};

testsupport::FakeGreeting WithMethod(std::string method, bool tls = false) {
    testsupport::FakeGreeting greeting;
    greeting.AuthMethod = std::move(method);
    greeting.Tls = tls;
    return greeting;
}

std::vector<AuthCase> Cases() {
    std::vector<AuthCase> cases;
    {
        AuthCase& c = cases.emplace_back();
        c.name = "native password";
        c.exchange = [](FakeScript& s) { s.SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) {
            const auto response = Response(packets);
            EXPECT_EQ(response.AuthMethod, "mysql_native_password");
            EXPECT_EQ(response.AuthResponse, codec::NativePasswordScramble(Pw, Scramble));
            EXPECT_EQ(response.UserName, "user");
            EXPECT_EQ(packets[0].Sequence, 1);
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "native password not allowed";
        c.params = "allowNativePasswords=false";
        c.error = "this user requires mysql native password authentication.";
        c.log = {"could not use requested auth plugin 'mysql_native_password': this user requires mysql native "
            "password authentication."};
        c.responseSent = false;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password fast path";
        c.greeting = WithMethod("caching_sha2_password");
        c.exchange = [](FakeScript& s) { s.Send(MoreData("\x03")).SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) {
            const auto response = Response(packets);
            EXPECT_EQ(response.AuthMethod, "caching_sha2_password");
            EXPECT_EQ(response.AuthResponse, codec::CachingSha2Scramble(Pw, Scramble));
            EXPECT_EQ(packets.size(), 2u);  // the response and the quit
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password full authentication over TLS";
        c.greeting = WithMethod("caching_sha2_password", true);
        c.params = "tls=skip-verify";
        c.exchange = [](FakeScript& s) { s.Send(MoreData("\x04")).ExpectPayloadEq(PwNul, "the password").SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            EXPECT_TRUE(codec::IsSslRequest(packets[0].Payload));
            EXPECT_FALSE(packets[0].OverTls);
            EXPECT_EQ(packets[1].Sequence, 2);
            EXPECT_TRUE(packets[1].OverTls);
            EXPECT_EQ(packets[2].Payload, PwNul);
            EXPECT_TRUE(packets[2].OverTls);
            EXPECT_EQ(packets[2].Sequence, 4);
        };
        c.passwordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password full authentication over a local socket";
        c.greeting = WithMethod("caching_sha2_password");
        c.exchange = [](FakeScript& s) { s.Send(MoreData("\x04")).ExpectPayloadEq(PwNul, "the password").SendOk(); };
        c.kind = FakeServer::Kind::Unix;
        c.passwordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password full authentication with RSA";
        c.greeting = WithMethod("caching_sha2_password");
        c.exchange = [](FakeScript& s) {
            s.Send(MoreData("\x04"))
                .ExpectPayloadEq("\x02", "the key request")
                .Send(MoreData(testsupport::TestRsaPublicPem()))
                .ExpectPayload("the encrypted password")
                .SendOk();
        };
        c.check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            EXPECT_EQ(packets[2].Payload.size(), 256u);
            EXPECT_EQ(testsupport::TestRsaDecrypt(packets[2].Payload), codec::XorRepeated(PwNul, Scramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password key reply without 0x01";
        c.greeting = WithMethod("caching_sha2_password");
        c.exchange = [](FakeScript& s) { s.Send(MoreData("\x04")).ExpectPayloadEq("\x02", "the key request").Send("\x05junk"); };
        c.error = "unexpect resp from server for caching_sha2_password perform full authentication";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "caching_sha2_password key reply without PEM";
        c.greeting = WithMethod("caching_sha2_password");
        c.exchange = [](FakeScript& s) {
            s.Send(MoreData("\x04")).ExpectPayloadEq("\x02", "the key request").Send(MoreData("no key here"));
        };
        c.error = "No Pem data found, data: no key here";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "sha256_password over TLS";
        c.greeting = WithMethod("sha256_password", true);
        c.params = "tls=skip-verify";
        c.exchange = [](FakeScript& s) { s.SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) { EXPECT_EQ(Response(packets).AuthResponse, PwNul); };
        c.passwordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "sha256_password with RSA";
        c.greeting = WithMethod("sha256_password");
        c.exchange = [](FakeScript& s) {
            s.Send(MoreData(testsupport::TestRsaPublicPem())).ExpectPayload("the encrypted password").SendOk();
        };
        c.check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthResponse, "\x01");
            ASSERT_GE(packets.size(), 2u);
            EXPECT_EQ(testsupport::TestRsaDecrypt(packets[1].Payload), codec::XorRepeated(PwNul, Scramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "sha256_password key reply without PEM";
        c.greeting = WithMethod("sha256_password");
        c.exchange = [](FakeScript& s) { s.Send(MoreData("xyz")); };
        c.error = "no Pem data found, data: xyz";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "sha256_password with an empty password";
        c.greeting = WithMethod("sha256_password");
        c.exchange = [](FakeScript& s) { s.SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthResponse, std::string(1, '\0'));
        };
        c.credentials = "user";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "old password allowed";
        c.greeting = WithMethod("mysql_old_password");
        c.params = "allowOldPasswords=1";
        c.exchange = [](FakeScript& s) { s.SendOk(); };
        c.check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthResponse,
                      codec::OldPasswordScramble(Pw, Scramble.substr(0, 8)) + std::string(1, '\0'));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "old password refused: native answer, then the old-style switch fails";
        c.greeting = WithMethod("mysql_old_password");
        c.exchange = [](FakeScript& s) { s.Send(codec::EncodeOldAuthSwitch()); };
        c.error = std::string(codec::ErrOldPassword);
        c.log = {"could not use requested auth plugin 'mysql_old_password': " + std::string(codec::ErrOldPassword)};
        c.check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthMethod, "mysql_native_password");
            EXPECT_EQ(Response(packets).AuthResponse, codec::NativePasswordScramble(Pw, Scramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "old-style switch allowed";
        c.params = "allowOldPasswords=true";
        c.exchange = [](FakeScript& s) {
            s.Send(codec::EncodeOldAuthSwitch())
                .ExpectPayloadEq(codec::OldPasswordScramble(Pw, Scramble.substr(0, 8)) + std::string(1, '\0'),
                                 "the old answer")
                .SendOk();
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "clear password allowed through a switch";
        c.params = "allowCleartextPasswords=1";
        c.exchange = [](FakeScript& s) {
            s.Send(Switch("mysql_clear_password", "")).ExpectPayloadEq(PwNul, "the password").SendOk();
        };
        c.passwordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "clear password refused: native first, then the insisting switch fails";
        c.greeting = WithMethod("mysql_clear_password");
        c.exchange = [](FakeScript& s) { s.Send(Switch("mysql_clear_password", "")); };
        c.error = std::string(codec::ErrCleartextPassword);
        c.log = {"could not use requested auth plugin 'mysql_clear_password': " +
            std::string(codec::ErrCleartextPassword)};
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "unknown method: two lines, then the native answer";
        c.greeting = WithMethod("auth_fake_method");
        c.exchange = [](FakeScript& s) { s.SendOk(); };
        c.log = {"unknown auth plugin:auth_fake_method",
            "could not use requested auth plugin 'auth_fake_method': this authentication plugin is not "
            "supported"};
        c.check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthMethod, "mysql_native_password");
            EXPECT_EQ(Response(packets).AuthResponse, codec::NativePasswordScramble(Pw, Scramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "one method switch, with the switch's scramble";
        c.exchange = [](FakeScript& s) {
            s.Send(Switch("mysql_native_password", SwitchScramble + std::string(1, '\0')))
                .ExpectPayloadEq(codec::NativePasswordScramble(Pw, SwitchScramble), "the switched answer")
                .SendOk();
        };
        c.check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 2u);
            EXPECT_EQ(packets[1].Sequence, 3);
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "a second method switch";
        c.exchange = [](FakeScript& s) {
            s.Send(Switch("mysql_native_password", SwitchScramble + std::string(1, '\0')))
                .ExpectPayload("the switched answer")
                .Send(Switch("mysql_native_password", SwitchScramble + std::string(1, '\0')));
        };
        c.error = "malformed packet";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "switch to a method without a row (ed25519)";
        c.exchange = [](FakeScript& s) { s.Send(Switch("client_ed25519", std::string(32, 'k'))); };
        c.error = "this authentication plugin is not supported";
        c.log = {"unknown auth plugin:client_ed25519"};
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "switch request whose method name has no end";
        c.exchange = [](FakeScript& s) { s.Send("\xfe" "mysql_native_password"); };
        c.error = "malformed packet";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.name = "access denied";
        c.exchange = [](FakeScript& s) {
            s.SendErr(1045, "28000", "Access denied for user 'user'@'localhost' (using password: YES)");
        };
        c.error = "Error 1045 (28000): Access denied for user 'user'@'localhost' (using password: YES)";
    }
    return cases;
}

TEST(Authentication, MethodsTable) {
    for (const AuthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (c.kind == FakeServer::Kind::Unix && !FakeServer::LocalSocketsAvailable()) continue;
        FakeServer server(c.kind);
        FakeScript& script = server.Script();
        script.Greeting(c.greeting);
        if (c.responseSent) {
            if (c.greeting.Tls) script.ExpectSslRequest().StartTls();
            script.ExpectHandshakeResponse();
            if (c.exchange) c.exchange(script);
        }
        if (c.error.empty()) {
            script.ExpectQuit();
        }
        script.ExpectEnd();

        auto opened = conntest::Open(server.Dsn(c.params, c.credentials));
        if (c.error.empty()) {
            EXPECT_TRUE(opened.Result) << conntest::ErrorText(opened);
            if (opened.Result) opened.Result.value()->Close();
        } else {
            EXPECT_EQ(conntest::ErrorText(opened), c.error);
        }
        conntest::ExpectScriptsRan(server);
        EXPECT_EQ(opened.Log, c.log);
        conntest::ExpectNoPassword(opened);
        const auto packets = server.Received(0);
        if (c.check) c.check(packets);
        if (!c.passwordInClear) {
            for (const auto& packet : packets) EXPECT_EQ(packet.Payload.find(Pw), std::string::npos);
        }
    }
}

TEST(Authentication, ServerErrorKeepsItsNumber) {
    FakeServer server;
    server.Script().Greeting().ExpectHandshakeResponse().SendErr(1044, "42000", "Access denied to database 'x'")
        .ExpectEnd();
    auto opened = conntest::Open(server.Dsn({}, conntest::Credentials, "x"));
    ASSERT_FALSE(opened.Result);
    EXPECT_EQ(opened.Result.error().kind, util::ErrorKind::Server);
    EXPECT_EQ(opened.Result.error().serverNumber, 1044);
    conntest::ExpectScriptsRan(server);
}

}  // namespace
