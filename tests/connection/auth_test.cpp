// Authentication over a real socket against the fake server: every method
// the client answers, the TLS and local-socket paths of full
// authentication, the RSA path under the key the server hands out, method
// switches and refusals, with the ClientLog lines each one writes.
#include <functional>
#include <optional>

#include "connection/connection_test_util.h"
#include "support/fake_server/mysql_logins.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/scramble.h"

namespace {

namespace codec = connstr::codec;
using testsupport::ClientPacket;
using testsupport::FakeScript;
using testsupport::FakeServer;
using testsupport::MySqlLogin;

// Cases that take the default greeting, or change only its method, are checked against this
// scramble. The checks of the scripted MySQL logins count on it too, except where a switch brings
// its own.
const std::string kScramble = testsupport::FakeGreeting{}.Scramble;
const std::string kPw(testsupport::kPassword);
// The sha2 methods and the clear-text method send the password with a closing NUL. It is added as
// a counted string because the literal "\0" alone would convert to an empty string.
const std::string kPwNul = kPw + std::string(1, '\0');
// Twenty characters, the length native scrambling works with. The cases append a NUL when they
// send it, and expect answers computed without that NUL.
const std::string kSwitchScramble = "ABCDEFGHIJKLMNOPQRST";

std::string MoreData(std::string_view data) { return codec::EncodeAuthMoreData(data); }
std::string Switch(std::string method, std::string data) {
    return codec::EncodeAuthSwitch(codec::AuthSwitchRequest{std::move(method), std::move(data)});
}

// The handshake response among the packets (after a TLS request, if any).
codec::HandshakeResponse Response(const std::vector<ClientPacket>& packets) {
    for (const auto& packet : packets) {
        // A TLS request would otherwise be taken for the response, since it comes first on
        // encrypted logins.
        if (codec::IsSslRequest(packet.Payload)) continue;
        auto decoded = codec::DecodeHandshakeResponse(packet.Payload);
        EXPECT_TRUE(decoded) << "the first packet after the TLS request is no handshake response";
        // Returns on the first packet that is no TLS request, so later packets are never decoded.
        // If decoding failed, the failure is already recorded and the caller's comparisons still
        // run on what there is.
        return decoded.Value;
    }
    ADD_FAILURE() << "no handshake response";
    return {};
}

// One row of the table that MethodsTable runs: it says what the fake server plays, how the client
// is configured, and what must come out. A row describes the server side either by MySql or by
// Greeting with Exchange; when MySql is set the other two are ignored.
struct AuthCase {
    std::string Name;
    testsupport::FakeGreeting Greeting;
    std::string Params;
    std::function<void(FakeScript&)> Exchange;  // after the handshake response
    // Set: the whole login as MySQL 9.7 has it, instead of Greeting and Exchange.
    std::optional<MySqlLogin> MySql;
    std::string Error;  // empty: the login succeeds
    // Compared whole and in order, so a row that leaves this empty demands that the client logs
    // nothing.
    std::vector<std::string> Log;
    // Gets each packet the server recorded on the connection, the quit included after a successful
    // login, so index 0 is the first packet after the greeting.
    std::function<void(const std::vector<ClientPacket>&)> Check;
    FakeServer::Kind Kind = FakeServer::Kind::Tcp;
    bool ResponseSent = true;      // false: nothing follows the greeting
    // Turns off only the search for the password in the packets; the check on the opening's own
    // output still applies.
    bool PasswordInClear = false;  // the method sends it as it is
    std::string Credentials = testsupport::kCredentials;
};

// Everything else in the greeting keeps its default, the scramble included, so kScramble stays
// valid for these rows.
testsupport::FakeGreeting WithMethod(std::string method, bool tls = false) {
    testsupport::FakeGreeting greeting;
    greeting.AuthMethod = std::move(method);
    greeting.Tls = tls;
    return greeting;
}

std::vector<AuthCase> Cases() {
    // Each row sits in its own block because the next emplace_back may move the vector's storage
    // and leave the previous reference dangling.
    std::vector<AuthCase> cases;
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "native password";
        c.Exchange = [](FakeScript& s) { s.SendOk(); };
        c.Check = [](const std::vector<ClientPacket>& packets) {
            const auto response = Response(packets);
            EXPECT_EQ(response.AuthMethod, "mysql_native_password");
            EXPECT_EQ(response.AuthResponse, codec::NativePasswordScramble(kPw, kScramble));
            EXPECT_EQ(response.UserName, "user");
            // The greeting has sequence number 0, so the client's first packet must carry 1.
            EXPECT_EQ(packets[0].Sequence, 1);
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "native password not allowed";
        c.Params = "allowNativePasswords=false";
        c.Error = "this user requires mysql native password authentication.";
        // The log names the method the greeting asked for. Native is also what the client falls
        // back to elsewhere in this table, so with it forbidden nothing is left to answer with.
        c.Log = {
            "could not use requested auth plugin 'mysql_native_password': this user requires mysql native "
            "password authentication."};
        c.ResponseSent = false;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password fast path";
        c.MySql = MySqlLogin::CachingSha2Fast;
        c.Check = [](const std::vector<ClientPacket>& packets) {
            const auto response = Response(packets);
            EXPECT_EQ(response.AuthMethod, "caching_sha2_password");
            EXPECT_EQ(response.AuthResponse, codec::CachingSha2Scramble(kPw, kScramble));
            // The server already knows the password's hash here, so the scramble is proof enough.
            // A third packet would mean the client went on to send more than it was asked for.
            EXPECT_EQ(packets.size(), 2u);  // the response and the quit
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password full authentication over TLS";
        c.MySql = MySqlLogin::CachingSha2FullTls;
        // Encrypts the connection without verifying the server's certificate.
        c.Params = "tls=skip-verify";
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            EXPECT_TRUE(codec::IsSslRequest(packets[0].Payload));
            // The TLS request itself still travels unencrypted; the response, with the user name
            // in it, must come after the switch to TLS.
            EXPECT_FALSE(packets[0].OverTls);
            EXPECT_EQ(packets[1].Sequence, 2);
            EXPECT_TRUE(packets[1].OverTls);
            EXPECT_EQ(packets[2].Payload, kPwNul);
            EXPECT_TRUE(packets[2].OverTls);
            // Numbering runs on across the TLS switch: greeting 0, TLS request 1, response 2, the
            // server's request for full authentication 3, password 4.
            EXPECT_EQ(packets[2].Sequence, 4);
        };
        c.PasswordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password full authentication over a local socket";
        c.MySql = MySqlLogin::CachingSha2FullSocket;
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 2u);
            // Without a TLS request the password is the second packet, not the third: a local
            // socket is accepted as private enough to send it as it is.
            EXPECT_EQ(packets[1].Payload, kPwNul);
        };
        c.Kind = FakeServer::Kind::Unix;
        c.PasswordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password full authentication with RSA";
        c.MySql = MySqlLogin::CachingSha2FullRsa;
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            // Packet 0 is the response, 1 the key request and 2 the encrypted password. RSA output
            // is as long as the modulus, so 256 bytes means a 2048-bit key.
            EXPECT_EQ(packets[2].Payload.size(), 256u);
            // The password is mixed with the scramble before encryption, which ties the ciphertext
            // to this connection. Decrypting therefore gives the mixed bytes, not the password.
            EXPECT_EQ(testsupport::TestRsaDecrypt(packets[2].Payload), codec::XorRepeated(kPwNul, kScramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password key reply without 0x01";
        c.Greeting = WithMethod("caching_sha2_password");
        c.Exchange = [](FakeScript& s) {
            // 0x04 asks for full authentication, and on a plain connection the client answers with
            // 0x02 to get the key. The reply is sent raw, starting with 0x05, instead of through
            // MoreData.
            s.Send(MoreData("\x04")).ExpectPayloadEq("\x02", "the key request").Send("\x05junk");
        };
        c.Error = "unexpect resp from server for caching_sha2_password perform full authentication";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "caching_sha2_password key reply without PEM";
        c.Greeting = WithMethod("caching_sha2_password");
        c.Exchange = [](FakeScript& s) {
            s.Send(MoreData("\x04")).ExpectPayloadEq("\x02", "the key request").Send(MoreData("no key here"));
        };
        // Texts are compared exactly: this method's message starts with a capital "No", that of
        // sha256_password below with a small "no".
        c.Error = "No Pem data found, data: no key here";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "sha256_password over TLS: the switch answered with the password";
        c.MySql = MySqlLogin::Sha256Tls;
        c.Params = "tls=skip-verify";
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            // Packets 0 and 1 are the TLS request and the response, so the answer to the switch is
            // the third.
            EXPECT_EQ(packets[2].Payload, kPwNul);
            EXPECT_TRUE(packets[2].OverTls);
        };
        c.PasswordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "sha256_password with RSA: the key asked for after the switch";
        c.MySql = MySqlLogin::Sha256Rsa;
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 3u);
            // This method asks for the key with 0x01, where caching_sha2_password uses 0x02.
            EXPECT_EQ(packets[1].Payload, "\x01");
            // The switch brings a new scramble, and the password must be mixed with that one;
            // using the greeting's would decrypt to different bytes.
            EXPECT_EQ(testsupport::TestRsaDecrypt(packets[2].Payload),
                      codec::XorRepeated(kPwNul, testsupport::kMySqlSwitchScramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "sha256_password key reply without PEM";
        c.Greeting = WithMethod("sha256_password");
        // No key request is expected between the response and this reply: the client takes the
        // first extra data after its response as the key.
        c.Exchange = [](FakeScript& s) { s.Send(MoreData("xyz")); };
        c.Error = "no Pem data found, data: xyz";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "sha256_password with an empty password";
        c.MySql = MySqlLogin::Sha256Empty;
        c.Check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthResponse, "");
            ASSERT_GE(packets.size(), 2u);
            // An empty password is still answered after the switch, by its closing NUL alone, with
            // no key exchange or encryption.
            EXPECT_EQ(packets[1].Payload, std::string(1, '\0'));
        };
        c.Credentials = "user";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "old password allowed";
        c.Greeting = WithMethod("mysql_old_password");
        c.Params = "allowOldPasswords=1";
        c.Exchange = [](FakeScript& s) { s.SendOk(); };
        c.Check = [](const std::vector<ClientPacket>& packets) {
            // The old method uses only the first 8 bytes of the scramble, and its answer ends with
            // a NUL.
            EXPECT_EQ(Response(packets).AuthResponse,
                      codec::OldPasswordScramble(kPw, kScramble.substr(0, 8)) + std::string(1, '\0'));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "old password refused: native answer, then the old-style switch fails";
        c.Greeting = WithMethod("mysql_old_password");
        c.Exchange = [](FakeScript& s) { s.Send(codec::EncodeOldAuthSwitch()); };
        c.Error = std::string(codec::kErrOldPassword);
        // Only the refusal at the greeting is logged. The later switch fails with the same text,
        // but as the returned error and without a second line.
        c.Log = {"could not use requested auth plugin 'mysql_old_password': " + std::string(codec::kErrOldPassword)};
        c.Check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthMethod, "mysql_native_password");
            EXPECT_EQ(Response(packets).AuthResponse, codec::NativePasswordScramble(kPw, kScramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "old-style switch allowed";
        c.Params = "allowOldPasswords=true";
        c.Exchange = [](FakeScript& s) {
            // The old-style switch is built without a scramble, so the answer has to come from the
            // first 8 bytes of the greeting's.
            s.Send(codec::EncodeOldAuthSwitch())
                .ExpectPayloadEq(codec::OldPasswordScramble(kPw, kScramble.substr(0, 8)) + std::string(1, '\0'),
                                 "the old answer")
                .SendOk();
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "clear password allowed through a switch";
        c.Params = "allowCleartextPasswords=1";
        c.Exchange = [](FakeScript& s) {
            s.Send(Switch("mysql_clear_password", "")).ExpectPayloadEq(kPwNul, "the password").SendOk();
        };
        // This login runs over plain TCP, so the password really is readable on the wire; the
        // option in Params is what permits it.
        c.PasswordInClear = true;
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "clear password refused: native first, then the insisting switch fails";
        c.Greeting = WithMethod("mysql_clear_password");
        // The native answer has already gone out in the response. The server then insists on the
        // clear method, and that ends the login instead of falling back again.
        c.Exchange = [](FakeScript& s) { s.Send(Switch("mysql_clear_password", "")); };
        c.Error = std::string(codec::kErrCleartextPassword);
        c.Log = {"could not use requested auth plugin 'mysql_clear_password': " +
                 std::string(codec::kErrCleartextPassword)};
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "unknown method: two lines, then the native answer";
        c.Greeting = WithMethod("auth_fake_method");
        // A method the client does not know is no error at the greeting: it offers native instead,
        // and the server is free to accept.
        c.Exchange = [](FakeScript& s) { s.SendOk(); };
        c.Log = {"unknown auth plugin:auth_fake_method",
                 "could not use requested auth plugin 'auth_fake_method': this authentication plugin is not "
                 "supported"};
        c.Check = [](const std::vector<ClientPacket>& packets) {
            EXPECT_EQ(Response(packets).AuthMethod, "mysql_native_password");
            EXPECT_EQ(Response(packets).AuthResponse, codec::NativePasswordScramble(kPw, kScramble));
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "one method switch, with the switch's scramble";
        c.Exchange = [](FakeScript& s) {
            // The NUL after the scramble is a terminator. A client that hashed it along with the
            // twenty characters would give a different answer.
            s.Send(Switch("mysql_native_password", kSwitchScramble + std::string(1, '\0')))
                .ExpectPayloadEq(codec::NativePasswordScramble(kPw, kSwitchScramble), "the switched answer")
                .SendOk();
        };
        c.Check = [](const std::vector<ClientPacket>& packets) {
            ASSERT_GE(packets.size(), 2u);
            // Greeting 0, response 1, switch 2, so the answer to the switch is 3.
            EXPECT_EQ(packets[1].Sequence, 3);
        };
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "a second method switch";
        c.Exchange = [](FakeScript& s) {
            s.Send(Switch("mysql_native_password", kSwitchScramble + std::string(1, '\0')))
                .ExpectPayload("the switched answer")
                .Send(Switch("mysql_native_password", kSwitchScramble + std::string(1, '\0')));
        };
        // One switch per login is the limit; the second is rejected although it is well formed and
        // names the same method as the first.
        c.Error = "malformed packet";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "switch to a method without a row (ed25519)";
        c.Exchange = [](FakeScript& s) { s.Send(Switch("client_ed25519", std::string(32, 'k'))); };
        c.Error = "this authentication plugin is not supported";
        // In a switch an unknown method is fatal, unlike in the greeting, and the "could not use
        // requested auth plugin" line is not written.
        c.Log = {"unknown auth plugin:client_ed25519"};
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "switch request whose method name has no end";
        c.Exchange = [](FakeScript& s) {
            // 0xfe marks a switch request. The name then runs to the end of the packet without its
            // NUL, so it cannot be told apart from the method's data.
            s.Send(
                "\xfe"
                "mysql_native_password");
        };
        c.Error = "malformed packet";
    }
    {
        AuthCase& c = cases.emplace_back();
        c.Name = "access denied";
        c.Exchange = [](FakeScript& s) {
            s.SendErr(1045, "28000", "Access denied for user 'user'@'localhost' (using password: YES)");
        };
        c.Error = "Error 1045 (28000): Access denied for user 'user'@'localhost' (using password: YES)";
    }
    return cases;
}

// Each row gets its own server, scripted in full before the client connects. The outcome, the log
// and the recorded packets are then compared with the row.
TEST(Authentication, MethodsTable) {
    for (const AuthCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Skips just this row; GTEST_SKIP would leave the whole test and drop the rows after it.
        if (c.Kind == FakeServer::Kind::Unix && !FakeServer::LocalSocketsAvailable()) continue;
        FakeServer server(c.Kind);
        FakeScript& script = server.Script();
        if (c.MySql) {
            // Found without its namespace through its arguments, whose types live in testsupport.
            AddMySqlLogin(script, *c.MySql, "user");
        } else {
            script.Greeting(c.Greeting);
        }
        // The scripted MySQL logins bring their own handshake steps, and a client that gives up at
        // the greeting sends none. In either case adding these would leave the script waiting for
        // packets that never come.
        if (c.ResponseSent && !c.MySql) {
            if (c.Greeting.Tls) script.ExpectSslRequest().StartTls();
            script.ExpectHandshakeResponse();
            if (c.Exchange) c.Exchange(script);
        }
        if (c.Error.empty()) {
            // A successful login is closed below, which sends the quit. After a failed one the
            // script expects the connection to end without it.
            script.ExpectQuit();
        }
        script.ExpectEnd();

        auto opened = testsupport::Open(server.Dsn(c.Params, c.Credentials));
        if (c.Error.empty()) {
            EXPECT_TRUE(opened.Result) << testsupport::ErrorText(opened);
            // Must come before the check that the script ran, because the script still waits for
            // the quit this sends.
            if (opened.Result) opened.Result.value()->Close();
        } else {
            EXPECT_EQ(testsupport::ErrorText(opened), c.Error);
        }
        testsupport::ExpectScriptsRan(server);
        EXPECT_EQ(opened.Log, c.Log);
        testsupport::ExpectNoPassword(opened);
        // Connection 0 is the only one this row opens on its server.
        const auto packets = server.Received(0);
        if (c.Check) c.Check(packets);
        if (!c.PasswordInClear) {
            // Reads the payloads as the server recorded them, decrypted if TLS was on, so rows
            // that send the password inside TLS need the exemption too.
            for (const auto& packet : packets) EXPECT_EQ(packet.Payload.find(kPw), std::string::npos);
        }
    }
}

TEST(Authentication, ServerErrorKeepsItsNumber) {
    FakeServer server;
    server.Script()
        .Greeting()
        .ExpectHandshakeResponse()
        .SendErr(1044, "42000", "Access denied to database 'x'")
        .ExpectEnd();
    auto opened = testsupport::Open(server.Dsn({}, testsupport::kCredentials, "x"));
    // Stops here if the login succeeded, since there would be no error to read below.
    ASSERT_FALSE(opened.Result);
    EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::Server);
    // Callers can tell server errors apart by this number without parsing the message text.
    EXPECT_EQ(opened.Result.error().ServerNumber, 1044);
    testsupport::ExpectScriptsRan(server);
}

}  // namespace
