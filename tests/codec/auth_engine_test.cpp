/*
 * Plays scripted server packets to the client side of a MySQL login, with no socket, and checks
 * what the engine sends, what it logs and how it ends. The table built by Cases() serves two
 * tests: one compares each case packet by packet, the other puts the same cases before the
 * observer that watches for broken properties. The remaining tests check the announced capability
 * flags, the mask under RSA and the order of calls. That order is Start with the greeting,
 * Resume() with no packet after a Send, and Resume(packet) after a Read. The constants at the top
 * are shared, so changing the password or a scramble also means changing the known answers
 * computed from them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "codec/codec_test_util.h"
#include "support/auth_properties.h"
#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/scramble.h"

namespace {

using namespace connstr::codec;
using connstr::ConnectionSettings;
using testsupport::Hex;
using testsupport::ToHex;

// Also the text the leak checks search for in packets, logs and errors, so it must not occur by
// chance in a method name or an expected message.
const std::string kPassword = "123456";
// Twenty bytes, carried by every greeting that Greeting() builds.
const std::string kScramble1 = Hex("101112131415161718191a1b1c1d1e1f20212223");
// The scramble of most switch requests. It shares no byte with kScramble1, so an answer computed
// from the greeting's scramble after a switch cannot match.
const std::string kScramble2 = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
// Known answers for "123456" with kScramble1 (see scramble_test).
const std::string kNativeAnswer = Hex("ee43434845c8112b73748547eb0fe64ba08e90fb");
// Thirty-two bytes, against the twenty of the native answer, so the two methods cannot be mistaken
// for each other in a comparison.
const std::string kCachingAnswer = Hex("f163653cc2adbee0828cab8895b5b151326660ad8e90f02677a5380b2592178c");
// The old method's answer is eight bytes and a closing zero. The zero is appended as a std::string
// of length one, because a "\0" literal would add nothing.
const std::string kOldAnswer = Hex("4643595a46485d58") + std::string(1, '\0');

// Every bit is set except bit 29, so CLIENT_SSL is among the flags offered. Cases that are to run
// over TLS must pass this value, since Greeting() leaves TLS out by default.
constexpr std::uint32_t kMySqlCaps = 0xDFFFFFFF;
constexpr std::uint32_t kNoTlsCaps = kMySqlCaps & ~CLIENT_SSL;

// The fourth and fifth bytes are the status flags, low byte first: 02 00 gives 0x0002. The packet
// is complete, unlike the two bytes of the "broken OK" case, which must fail as malformed.
const std::string kOk = Hex("00 00 00 0200 0000");
// After ff comes the error code, low byte first: 15 04 is 0x0415, or 1045. Then 23 is '#', and the
// next five bytes are the SQL state "28000" in ASCII. The engine is expected to show it as "Error
// 1045 (28000): ..." followed by the text.
const std::string kAccessDenied = Hex("ff1504 23 3238303030") + "Access denied for user 'root'@'localhost'";
// A marker in an expected exchange and never sent. MethodsTable decrypts the packet found at its
// place instead of comparing bytes.
const std::string kRsa = "<rsa>";  // stands for the RSA ciphertext of the password

// The first packet of the server. An empty method name is allowed and must be taken as native.
// With the default flags no TLS is offered.
std::string Greeting(std::string method, std::uint32_t caps = kNoTlsCaps) {
    // The type has to be qualified: in this namespace the plain name finds the function, not the
    // struct.
    connstr::codec::Greeting g;
    g.ServerVersion = "8.0.36";
    g.ConnectionId = 1;
    g.Scramble = kScramble1;
    g.Capabilities = caps;
    g.Collation = 255;
    g.AuthMethod = std::move(method);
    return EncodeGreeting(g);
}

// Builds the server's request to change method. The data is the new scramble and a closing zero
// byte, and the zero must not enter the computation of the answer. With an empty scramble the data
// is the zero byte alone.
std::string Switch(std::string method, std::string_view scramble) {
    std::string data(scramble);
    data.push_back('\0');
    return EncodeAuthSwitch({std::move(method), data});
}

// The password as it travels in clear, and also the text that is masked before RSA encryption:
// "123456" becomes seven bytes.
std::string WithZero(std::string s) {
    s.push_back('\0');
    return s;
}

// The key handed out in the server's key replies. It has to match the private key behind
// TestRsaDecrypt, or the ciphertext checks could not recover the password.
const std::string kPem = testsupport::TestRsaPublicPem();

// One scripted login and its expected outcome. The rows fill the fields by position, so a new
// field belongs at the end with a default. Exchanging two string fields would still compile and
// quietly test something else. A row that ends in "true, true" sets ClearAllowed and then
// UnixSocket.
struct EngineCase {
    const char* Name;
    // Runs after the user name and password are set, so a case can clear or replace them.
    std::function<void(ConnectionSettings&)> Setup;
    // The raw first packet, which need not be a greeting: one case puts an error packet here.
    std::string Greeting;
    // What the server sends after the greeting, in order. It is empty where the engine must give
    // up before it waits for a reply.
    std::vector<std::string> Replies;
    // Expected: the answer in the handshake response and its method name...
    std::string FirstAnswer;
    // Empty means that nothing at all may be sent. FirstAnswer cannot serve as that mark, since an
    // empty password gives an empty answer in a response that is sent.
    std::string AnswerMethod;
    // ...the packets sent after the handshake response (Rsa: the ciphertext)...
    std::vector<std::string> Exchange;
    // Compared as a whole and in order, so an empty list demands that the engine logs nothing.
    std::vector<std::string> Logs;
    // Done goes with an empty Error. A log line alone does not mean failure: an unknown method in
    // the greeting is logged, and the login goes on with native.
    AuthActionKind End;
    std::string Error;
    // ...and whether the password may leave in clear.
    bool ClearAllowed = false;
    // Over a unix socket, full caching_sha2 authentication sends the password in clear as it does
    // over TLS, without asking for the key.
    bool UnixSocket = false;
    // The scramble that masks the password under RSA. It is the greeting's unless a switch request
    // brought a newer one, as in the case that switches to caching and then needs RSA.
    std::string RsaScramble = kScramble1;
};

// Asks for TLS; whether it is used depends on the greeting. If the server does not offer it, the
// login fails unless allowFallbackToPlaintext is set too.
void Tls(ConnectionSettings& s) { s.TlsSettings = connstr::TlsClientSettings{false, ""}; }
// For cases that keep the base settings. An empty std::function in its place would throw when
// SettingsOf calls it.
void Nothing(ConnectionSettings&) {}

// Ends inside an open quote, which each use closes after the method name.
const std::string kCouldNotUse = "could not use requested auth plugin '";

// Each row reads as a dialogue. In "caching full with RSA" the client answers the greeting with
// kCachingAnswer, and 01 04 asks for full authentication. The client then sends 02 to ask for the
// key, 01 and the PEM bring it, the client sends the ciphertext, and the OK ends the login. With
// sha256_password the key is asked for in the handshake response itself, as the single byte 01.
// Where a Replies list stops before an OK, the last packet in it must end the login.
std::vector<EngineCase> Cases() {
    return {
        // ---- mysql_native_password ----
        // clang-format off
        {"native accepted", Nothing, Greeting("mysql_native_password"), {kOk}, kNativeAnswer, "mysql_native_password",
         {}, {}, AuthActionKind::Done, ""},
        {"empty method name means native", Nothing, Greeting(""), {kOk}, kNativeAnswer, "mysql_native_password", {}, {},
         AuthActionKind::Done, ""},
        {"native refused by the server", Nothing, Greeting("mysql_native_password"), {kAccessDenied}, kNativeAnswer,
         "mysql_native_password", {}, {}, AuthActionKind::Fail,
         // clang-format on
         "Error 1045 (28000): Access denied for user 'root'@'localhost'"},
        // clang-format off
        {"native not allowed", [](ConnectionSettings& s) { s.allowNativePasswords = false; },
         Greeting("mysql_native_password"), {}, "", "", {},
         // clang-format on
         {kCouldNotUse + "mysql_native_password': this user requires mysql native password authentication."},
         // clang-format off
         AuthActionKind::Fail, "this user requires mysql native password authentication."},
        {"native not allowed, switch to it", [](ConnectionSettings& s) { s.allowNativePasswords = false; },
         Greeting("caching_sha2_password"), {Switch("mysql_native_password", kScramble2)}, kCachingAnswer,
         "caching_sha2_password", {}, {}, AuthActionKind::Fail,
         // clang-format on
         "this user requires mysql native password authentication."},

        // ---- caching_sha2_password ----
        // clang-format off
        {"caching fast path", Nothing, Greeting("caching_sha2_password"), {Hex("0103"), kOk}, kCachingAnswer,
         "caching_sha2_password", {}, {}, AuthActionKind::Done, ""},
        {"caching empty password", [](ConnectionSettings& s) { s.Password.clear(); },
         Greeting("caching_sha2_password"), {kOk}, "", "caching_sha2_password", {}, {}, AuthActionKind::Done, ""},
        {"caching full over TLS", Tls, Greeting("caching_sha2_password", kMySqlCaps), {Hex("0104"), kOk}, kCachingAnswer,
         "caching_sha2_password", {WithZero(kPassword)}, {}, AuthActionKind::Done, "", true},
        {"caching full over a unix socket", Nothing, Greeting("caching_sha2_password"), {Hex("0104"), kOk},
         kCachingAnswer, "caching_sha2_password", {WithZero(kPassword)}, {}, AuthActionKind::Done, "", true, true},
        {"caching full with RSA", Nothing, Greeting("caching_sha2_password"), {Hex("0104"), Hex("01") + kPem, kOk},
         kCachingAnswer, "caching_sha2_password", {Hex("02"), kRsa}, {}, AuthActionKind::Done, ""},
        {"caching key reply not beginning with 1", Nothing, Greeting("caching_sha2_password"),
         {Hex("0104"), Hex("02") + kPem}, kCachingAnswer, "caching_sha2_password", {Hex("02")}, {},
         AuthActionKind::Fail, "unexpect resp from server for caching_sha2_password perform full authentication"},
        {"caching key reply without PEM", Nothing, Greeting("caching_sha2_password"),
         {Hex("0104"), Hex("01") + "no key\n"}, kCachingAnswer, "caching_sha2_password", {Hex("02")}, {},
         AuthActionKind::Fail, "No Pem data found, data: no key\\x0a"},
        {"caching key request refused", Nothing, Greeting("caching_sha2_password"), {Hex("0104"), kAccessDenied},
         kCachingAnswer, "caching_sha2_password", {Hex("02")}, {}, AuthActionKind::Fail,
         // clang-format on
         "Error 1045 (28000): Access denied for user 'root'@'localhost'"},
        // clang-format off
        {"caching unknown more data", Nothing, Greeting("caching_sha2_password"), {Hex("0105")}, kCachingAnswer,
         "caching_sha2_password", {}, {}, AuthActionKind::Fail, "malformed packet"},
        {"caching more data after fast path", Nothing, Greeting("caching_sha2_password"), {Hex("0103"), Hex("0103")},
         kCachingAnswer, "caching_sha2_password", {}, {}, AuthActionKind::Fail, "malformed packet"},
        {"TLS preferred, not offered: RSA, never clear", [](ConnectionSettings& s) {
             // clang-format on
             Tls(s);
             // Without this the case would end as "TLS wanted, not offered" does. With it the
             // login goes on unencrypted, so the password must go under RSA although TLS was asked
             // for.
             s.allowFallbackToPlaintext = true;
         },
         // clang-format off
         Greeting("caching_sha2_password"), {Hex("0104"), Hex("01") + kPem, kOk}, kCachingAnswer,
         "caching_sha2_password", {Hex("02"), kRsa}, {}, AuthActionKind::Done, ""},
        // clang-format on

        // ---- sha256_password ----
        // clang-format off
        {"sha256 over TLS", Tls, Greeting("sha256_password", kMySqlCaps), {kOk}, WithZero(kPassword), "sha256_password",
         {}, {}, AuthActionKind::Done, "", true},
        {"sha256 with RSA", Nothing, Greeting("sha256_password"), {Hex("01") + kPem, kOk}, Hex("01"), "sha256_password",
         {kRsa}, {}, AuthActionKind::Done, ""},
        {"sha256 key reply without PEM", Nothing, Greeting("sha256_password"), {Hex("01") + "nothing"}, Hex("01"),
         "sha256_password", {}, {}, AuthActionKind::Fail, "no Pem data found, data: nothing"},
        {"sha256 empty password", [](ConnectionSettings& s) { s.Password.clear(); }, Greeting("sha256_password"),
         {kOk}, Hex("00"), "sha256_password", {}, {}, AuthActionKind::Done, ""},
        {"sha256 via switch over TLS", Tls, Greeting("mysql_native_password", kMySqlCaps),
         {Switch("sha256_password", kScramble2), kOk}, kNativeAnswer, "mysql_native_password", {WithZero(kPassword)}, {},
         AuthActionKind::Done, "", true},
        // clang-format on

        // ---- mysql_old_password ----
        // clang-format off
        {"old allowed", [](ConnectionSettings& s) { s.allowOldPasswords = true; }, Greeting("mysql_old_password"),
         {kOk}, kOldAnswer, "mysql_old_password", {}, {}, AuthActionKind::Done, ""},
        {"old empty password", [](ConnectionSettings& s) {
             // clang-format on
             s.allowOldPasswords = true;
             // The old method then answers with no bytes at all, not even the closing zero of
             // kOldAnswer, whereas sha256_password answers an empty password with one zero byte.
             s.Password.clear();
         },
         // clang-format off
         Greeting("mysql_old_password"), {kOk}, "", "mysql_old_password", {}, {}, AuthActionKind::Done, ""},
        {"old not allowed: native instead", Nothing, Greeting("mysql_old_password"), {kOk}, kNativeAnswer,
         "mysql_native_password", {},
         // clang-format on
         {kCouldNotUse + "mysql_old_password': this user requires old password authentication. If you still want to "
                         // clang-format off
                        "use it, please add 'allowOldPasswords=1' to your DSN."},
         AuthActionKind::Done, ""},
        {"old-style switch", [](ConnectionSettings& s) { s.allowOldPasswords = true; },
         Greeting("mysql_native_password"), {Hex("fe"), kOk}, kNativeAnswer, "mysql_native_password", {kOldAnswer}, {},
         AuthActionKind::Done, ""},
        {"old-style switch not allowed", Nothing, Greeting("mysql_native_password"), {Hex("fe")}, kNativeAnswer,
         "mysql_native_password", {}, {}, AuthActionKind::Fail,
         // clang-format on
         "this user requires old password authentication. If you still want to use it, please add "
         "'allowOldPasswords=1' to your DSN."},

        // ---- mysql_clear_password ----
        // clang-format off
        {"clear allowed", [](ConnectionSettings& s) { s.allowCleartextPasswords = true; },
         Greeting("mysql_clear_password"), {kOk}, WithZero(kPassword), "mysql_clear_password", {}, {},
         AuthActionKind::Done, "", true},
        {"clear not allowed: native, then the server insists", Nothing, Greeting("mysql_clear_password"),
         {Switch("mysql_clear_password", "")}, kNativeAnswer, "mysql_native_password", {},
         // clang-format on
         {kCouldNotUse + "mysql_clear_password': this user requires clear text authentication. If you still want to "
                         "use it, please add 'allowCleartextPasswords=1' to your DSN"},
         AuthActionKind::Fail,
         "this user requires clear text authentication. If you still want to use it, please add "
         "'allowCleartextPasswords=1' to your DSN"},

        // ---- other methods and switches ----
        // clang-format off
        {"unknown method in the greeting", Nothing, Greeting("client_ed25519"), {kOk}, kNativeAnswer,
         "mysql_native_password", {},
         // clang-format on
         {"unknown auth plugin:client_ed25519",
          kCouldNotUse + "client_ed25519': this authentication plugin is not supported"},
         // clang-format off
         AuthActionKind::Done, ""},
        {"unknown method name with control bytes stays one line", Nothing, Greeting("evil\n\x1b[2J"), {kOk},
         kNativeAnswer, "mysql_native_password", {},
         // clang-format on
         {"unknown auth plugin:evil\\x0a\\x1b[2J",
          kCouldNotUse + "evil\\x0a\\x1b[2J': this authentication plugin is not supported"},
         // clang-format off
         AuthActionKind::Done, ""},
        {"unknown method by switch", Nothing, Greeting("mysql_native_password"), {Switch("dialog", "")}, kNativeAnswer,
         "mysql_native_password", {}, {"unknown auth plugin:dialog"}, AuthActionKind::Fail,
         // clang-format on
         "this authentication plugin is not supported"},
        // clang-format off
        {"switch to native uses the new scramble", Nothing, Greeting("caching_sha2_password"),
         {Switch("mysql_native_password", kScramble2), kOk}, kCachingAnswer, "caching_sha2_password",
         {NativePasswordScramble(kPassword, kScramble2)}, {}, AuthActionKind::Done, ""},
        {"switch to caching, then RSA with the new scramble", Nothing, Greeting("mysql_native_password"),
         {Switch("caching_sha2_password", kScramble2), Hex("0104"), Hex("01") + kPem, kOk}, kNativeAnswer,
         "mysql_native_password", {CachingSha2Scramble(kPassword, kScramble2), Hex("02"), kRsa}, {},
         AuthActionKind::Done, "", false, false, kScramble2},
        {"second switch", Nothing, Greeting("mysql_native_password"),
         {Switch("mysql_native_password", kScramble2), Switch("mysql_native_password", kScramble1)}, kNativeAnswer,
         "mysql_native_password", {NativePasswordScramble(kPassword, kScramble2)}, {}, AuthActionKind::Fail,
         // clang-format on
         "malformed packet"},
        // clang-format off
        {"switch name without end", Nothing, Greeting("mysql_native_password"),
         {Hex("fe") + "mysql_native_password"}, kNativeAnswer, "mysql_native_password", {}, {}, AuthActionKind::Fail,
         // clang-format on
         "malformed packet"},
        // clang-format off
        {"unknown reply", Nothing, Greeting("mysql_native_password"), {Hex("07")}, kNativeAnswer,
         "mysql_native_password", {}, {}, AuthActionKind::Fail, "malformed packet"},
        {"broken OK", Nothing, Greeting("mysql_native_password"), {Hex("00 00")}, kNativeAnswer,
         "mysql_native_password", {}, {}, AuthActionKind::Fail, "malformed packet"},
        // clang-format on

        // ---- before anything is sent ----
        // clang-format off
        {"TLS wanted, not offered", Tls, Greeting("mysql_native_password"), {}, "", "", {}, {}, AuthActionKind::Fail,
         // clang-format on
         "TLS requested but server does not support TLS"},
        // clang-format off
        {"unknown collation", [](ConnectionSettings& s) { s.collation = "nonesuch"; },
         Greeting("mysql_native_password"), {}, "", "", {}, {}, AuthActionKind::Fail, "unknown collation"},
        {"error in place of the greeting", Nothing, Hex("ff1004 23 3038303034") + "Too many connections", {}, "", "",
         {}, {}, AuthActionKind::Fail, "Error 1040 (08004): Too many connections"},
        {"greeting without PROTOCOL_41", Nothing, Greeting("mysql_native_password", kNoTlsCaps & ~CLIENT_PROTOCOL_41),
         {}, "", "", {}, {}, AuthActionKind::Fail, "MySQL server does not support required protocol 41+"},
        // A handshake response that cannot be written: nothing is sent, not
        // even the TLS request, and the engine ends (no reply is awaited).
        {"zero byte in the user name", [](ConnectionSettings& s) { s.UserName = std::string("ro\0ot", 5); },
         Greeting("mysql_native_password"), {}, "", "", {}, {}, AuthActionKind::Fail,
         "the user name holds a zero byte"},
        {"zero byte in the database name, over TLS",
         [](ConnectionSettings& s) {
             // The greeting offers TLS, so a TLS request would normally go out first. The empty
             // AnswerMethod requires that the name is refused before that.
             Tls(s);
             // The length is needed: built from the literal alone, the string would stop at the
             // zero byte and hold a valid "qan". The seven bytes are three letters, the zero and
             // three letters.
             s.DatabaseName = std::string("qan\0fat", 7);
         },
         Greeting("mysql_native_password", kMySqlCaps), {}, "", "", {}, {}, AuthActionKind::Fail,
         "the database name holds a zero byte"},
        // clang-format on
    };
}

// Searches by length and not up to a zero byte, so it sees the password anywhere in a binary
// packet. An empty needle would be found in everything.
bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The settings of a case: root with kPassword, then the case's own.
ConnectionSettings SettingsOf(const EngineCase& c) {
    ConnectionSettings settings;
    settings.UserName = "root";
    settings.Password = kPassword;
    // Comes last so that the case's own settings win over the defaults above.
    c.Setup(settings);
    return settings;
}

// Runs each case through RunEngine and compares the ending, the error, the logs and each packet
// sent. A failed ASSERT leaves the whole test, so the cases after it are not run, while a failed
// EXPECT lets them go on.
TEST(AuthEngine, MethodsTable) {
    for (const auto& c : Cases()) {
        // The cases share the same checks, so only this name tells which of them failed.
        SCOPED_TRACE(c.Name);
        const ConnectionSettings settings = SettingsOf(c);
        const auto t = testsupport::RunEngine(settings, {c.UnixSocket}, c.Greeting, c.Replies);

        EXPECT_EQ(t.End, c.End);
        EXPECT_EQ(t.Error.Message, c.Error);
        EXPECT_EQ(t.Logs, c.Logs);
        EXPECT_TRUE(t.LogLocationsInEngine);

        // The handshake response (after the TLS request when TLS is used).
        const bool tls = settings.TlsSettings && t.TlsStartedAfter >= 0;
        // Over TLS the first packet is the TLS request and the response is the second. Wanting TLS
        // is not enough for that: where the engine fell back to plaintext, TlsStartedAfter stays
        // -1 and the response is at 0.
        const std::size_t responseAt = tls ? 1 : 0;
        if (c.AnswerMethod.empty()) {
            EXPECT_TRUE(t.Sent.empty());
        } else {
            // Must stop here when the response is missing, because the code below indexes Sent and
            // builds a range that starts just after the response.
            ASSERT_GT(t.Sent.size(), responseAt);
            if (tls) {
                // TLS must begin after exactly one packet, the request, and so before the response
                // that may hold the password in clear.
                EXPECT_EQ(t.TlsStartedAfter, 1);
                EXPECT_EQ(t.Sent[0].size(), kSslRequestSize);
            }
            const auto response = DecodeHandshakeResponse(t.Sent[responseAt]);
            ASSERT_TRUE(response.ok());
            // Compared as hex so that a failure prints readable bytes; the same holds for the
            // packets below.
            EXPECT_EQ(ToHex(response.Value.AuthResponse), ToHex(c.FirstAnswer));
            EXPECT_EQ(response.Value.AuthMethod, c.AnswerMethod);
            EXPECT_EQ(response.Value.UserName, "root");

            // The exchange after it.
            const std::vector<std::string> exchange(t.Sent.begin() + static_cast<long>(responseAt) + 1, t.Sent.end());
            // Guards the loop, which uses one index for both lists.
            ASSERT_EQ(exchange.size(), c.Exchange.size());
            for (std::size_t i = 0; i < exchange.size(); ++i) {
                if (c.Exchange[i] == kRsa) {
                    // An RSA ciphertext is as long as the key's modulus: 256 bytes for a key of
                    // 2048 bits.
                    EXPECT_EQ(exchange[i].size(), 256u);
                    // Decrypting gives the password and its zero byte XORed with the scramble.
                    // With kScramble1 the first byte is '1', 0x31 ^ 0x10 = 0x21, and the seventh
                    // is the zero, 0x00 ^ 0x16 = 0x16.
                    EXPECT_EQ(ToHex(testsupport::TestRsaDecrypt(exchange[i])),
                              ToHex(XorRepeated(WithZero(kPassword), c.RsaScramble)));
                } else {
                    EXPECT_EQ(ToHex(exchange[i]), ToHex(c.Exchange[i])) << "packet " << i;
                }
            }
        }

        // The password never shows in a log line or an error, and leaves in
        // clear only where the method allows it.
        for (const auto& line : t.Logs) EXPECT_FALSE(Contains(line, kPassword)) << line;
        EXPECT_FALSE(Contains(t.Error.Message, kPassword));
        // Checks one direction only: a case that allows clear text passes here even if none is
        // sent. The next test requires the two to agree.
        if (!c.ClearAllowed) {
            for (const auto& sent : t.Sent) EXPECT_FALSE(Contains(sent, kPassword)) << ToHex(sent);
        }
    }
}

// The observer of support/auth_properties.h, which the fuzz target and the
// random test judge by, agrees with the table: every case keeps every
// property, and the password goes out in clear exactly in the cases that
// allow it, each time where the observer allows it.
TEST(AuthEngine, PropertiesHoldForTheTable) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const ConnectionSettings settings = SettingsOf(c);
        // Declared before the observer, whose callback writes to it by reference.
        std::vector<std::string> broken;
        // The callback copies both views into a string of its own, so that the entries in broken
        // do not depend on how long the views last.
        const testsupport::AuthProperties check([&broken](std::string_view what, std::string_view detail) {
            broken.push_back(std::string(what) + ": " + std::string(detail));
        });
        // The observer takes the greeting and the replies as one list. The views point into c,
        // which lives as long as the loop over the table.
        std::vector<std::string_view> server = {c.Greeting};
        server.insert(server.end(), c.Replies.begin(), c.Replies.end());
        const testsupport::AuthExchange exchange = check.Exchange(settings, {c.UnixSocket}, server);
        EXPECT_EQ(broken, std::vector<std::string>{});

        bool clear = false;
        for (const auto& sent : exchange.Sent) {
            if (!Contains(sent.Payload, kPassword)) continue;
            clear = true;
            EXPECT_TRUE(sent.ClearAllowed) << ToHex(sent.Payload);
        }
        // Holds in both directions: a password in clear where none is allowed fails, and so does a
        // case marked ClearAllowed that never sends it.
        EXPECT_EQ(clear, c.ClearAllowed);
    }
}

// One set of options and server flags, with the flags the client must then announce.
struct FlagsCase {
    const char* Name;
    std::function<void(ConnectionSettings&)> Setup;
    // The flags offered in the greeting. The last case removes two of them to show that the client
    // drops those it would otherwise announce.
    std::uint32_t Server;
    // Compared for equality, so a flag too many fails as well as one too few.
    std::uint32_t Expected;
};

TEST(AuthEngine, CapabilityFlags) {
    // What the client announces with default settings to a server that offers it all. The options
    // in the cases below add their own flag to this.
    constexpr std::uint32_t kBase = CLIENT_PROTOCOL_41 | CLIENT_LONG_PASSWORD | CLIENT_TRANSACTIONS |
                                    CLIENT_MULTI_RESULTS | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH |
                                    CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA | CLIENT_LOCAL_FILES;
    const FlagsCase cases[] = {
        {"defaults", Nothing, kNoTlsCaps, kBase},
        {"found rows", [](ConnectionSettings& s) { s.clientFoundRows = true; }, kNoTlsCaps, kBase | CLIENT_FOUND_ROWS},
        {"multi statements", [](ConnectionSettings& s) { s.multiStatements = true; }, kNoTlsCaps,
         kBase | CLIENT_MULTI_STATEMENTS},
        {"database", [](ConnectionSettings& s) { s.DatabaseName = "qan_fat"; }, kNoTlsCaps,
         kBase | CLIENT_CONNECT_WITH_DB},
        {"TLS", Tls, kMySqlCaps, kBase | CLIENT_SSL},
        {"TLS preferred, not offered",
         [](ConnectionSettings& s) {
             Tls(s);
             // The settings still ask for TLS, but CLIENT_SSL must not be announced, since the
             // server does not offer it and the login goes on without.
             s.allowFallbackToPlaintext = true;
         },
         kNoTlsCaps, kBase},
        {"server without lenenc data and local files", Nothing,
         kNoTlsCaps & ~(CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA | CLIENT_LOCAL_FILES),
         kBase & ~(CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA | CLIENT_LOCAL_FILES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectionSettings settings;
        settings.UserName = "u";
        c.Setup(settings);
        const auto t = testsupport::RunEngine(settings, {}, Greeting("mysql_native_password", c.Server), {kOk});
        ASSERT_EQ(t.End, AuthActionKind::Done) << t.Error.Message;
        // With native authentication and an immediate OK nothing follows the response, so it is
        // the last packet with or without TLS. The TLS request, when there is one, is the first.
        const auto response = DecodeHandshakeResponse(t.Sent.back());
        ASSERT_TRUE(response.ok());
        EXPECT_EQ(response.Value.Capabilities, c.Expected);
        EXPECT_EQ(response.Value.DatabaseName, settings.DatabaseName);
        if (c.Expected & CLIENT_SSL) {
            const auto ssl = DecodeSslRequest(t.Sent.front());
            ASSERT_TRUE(ssl.ok());
            EXPECT_EQ(ssl.Value.Capabilities, c.Expected);  // the same flags both times
        } else {
            EXPECT_EQ(t.TlsStartedAfter, -1);
            EXPECT_EQ(t.Sent.size(), 1u);
        }
    }
}

// Drives the engine by hand, step by step, to look at the defaults and at what it holds after the
// login.
TEST(AuthEngine, DefaultsAnnounceCollation45AndNoTls) {
    ConnectionSettings settings;
    settings.UserName = "root";
    AuthEngine engine(settings, {});
    // The server offers TLS but the settings do not ask for it, so the first packet must already
    // be the handshake response.
    const AuthAction first = engine.Start(Greeting("mysql_native_password", kMySqlCaps));
    ASSERT_EQ(first.Kind, AuthActionKind::Send);
    const auto response = DecodeHandshakeResponse(first.Payload);
    ASSERT_TRUE(response.ok());
    // The client's own default, not an echo: the greeting announces 255.
    EXPECT_EQ(response.Value.Collation, 45);
    EXPECT_EQ(response.Value.MaxPacketSize, 0u);
    EXPECT_EQ(response.Value.Capabilities & (CLIENT_SSL | CLIENT_CONNECT_WITH_DB), 0u);
    EXPECT_EQ(response.Value.AuthResponse, "");  // empty password
    // A call with no packet tells the engine that its payload went out; only then does it ask for
    // one to read.
    EXPECT_EQ(engine.Resume().Kind, AuthActionKind::Read);
    // The status bytes are 0a 00, low byte first, so the flags checked below are 0x000a. They
    // differ from those in kOk, which shows that they come from this packet.
    const AuthAction done = engine.Resume(Hex("00 00 00 0a00 0000"));
    EXPECT_EQ(done.Kind, AuthActionKind::Done);
    EXPECT_FALSE(engine.TlsInUse());
    EXPECT_EQ(engine.FinalOk().StatusFlags, 0x000a);
    EXPECT_EQ(engine.ServerGreeting().ServerVersion, "8.0.36");

    // Driving it wrongly fails instead of misbehaving.
    AuthEngine wrong(settings, {});
    wrong.Start(Greeting("mysql_native_password"));
    EXPECT_EQ(wrong.Resume().Kind, AuthActionKind::Read);
    // The first call moved the engine on to reading, so a second one without a packet breaks the
    // order.
    EXPECT_EQ(wrong.Resume().Kind, AuthActionKind::Fail);
}

TEST(AuthEngine, RsaMaskRepeatsForALongPassword) {
    // A password longer than the scramble: the mask starts over after its
    // twenty bytes (a switch request's data ends in a zero byte that is not
    // part of it).
    ConnectionSettings settings;
    settings.UserName = "root";
    // Thirty-one characters, so thirty-two bytes with the closing zero. The twenty bytes of the
    // scramble cover bytes 0 to 19 and then start over for the last twelve: the zero at byte 31
    // meets scramble byte 11, which is 0xab.
    settings.Password = "a password of thirty-two bytes!";
    for (const char* method : {"caching_sha2_password", "sha256_password"}) {
        SCOPED_TRACE(method);
        const bool caching = std::string_view(method) == "caching_sha2_password";
        std::vector<std::string> replies = {Switch(method, kScramble2)};
        // Only caching_sha2_password first has to be told that full authentication is needed;
        // sha256_password goes straight to the key.
        if (caching) replies.push_back(Hex("0104"));
        replies.push_back(Hex("01") + kPem);
        replies.push_back(kOk);
        const auto t = testsupport::RunEngine(settings, {}, Greeting("mysql_native_password"), replies);
        ASSERT_EQ(t.End, AuthActionKind::Done) << t.Error.Message;
        ASSERT_FALSE(t.Sent.empty());
        // The ciphertext is the last thing the client sends, as the OK needs no answer. The mask
        // must come from the switch request's scramble, not the greeting's.
        EXPECT_EQ(ToHex(testsupport::TestRsaDecrypt(t.Sent.back())),
                  ToHex(XorRepeated(WithZero(settings.Password), kScramble2)));
    }
}

// Checks that each wrong call gives its own error, and that an engine which has ended, in failure
// or success, keeps that result.
TEST(AuthEngine, DrivenOutOfOrder) {
    ConnectionSettings settings;
    settings.UserName = "root";
    settings.Password = kPassword;
    const std::string greeting = Greeting("mysql_native_password");
    const std::string outOfOrder = "authentication driven out of order: ";
    struct Case {
        const char* Name;
        std::function<AuthAction(AuthEngine&)> Drive;  // after Start, which sends the response
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"started twice", [&](AuthEngine& e) { return e.Start(greeting); }, outOfOrder + "started twice"},
        {"a packet handed over unasked", [](AuthEngine& e) { return e.Resume(kOk); },
         outOfOrder + "no packet was expected"},
        {"no packet handed over when one was asked for",
         [](AuthEngine& e) {
             // This call is in order; the next one is the mistake, since the packet just asked for
             // is not handed over.
             e.Resume();  // Read
             return e.Resume();
         },
         outOfOrder + "a packet was expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new engine for each case, because a failure is final and would carry over into the
        // next.
        AuthEngine engine(settings, {});
        ASSERT_EQ(engine.Start(greeting).Kind, AuthActionKind::Send);
        const AuthAction failed = c.Drive(engine);
        EXPECT_EQ(failed.Kind, AuthActionKind::Fail);
        EXPECT_EQ(failed.Error.Message, c.Error);
        // Once ended, it stays ended, whatever it is handed.
        EXPECT_EQ(engine.Start(greeting).Error.Message, c.Error);
        // Even a valid OK packet must not revive a failed login: the first error is given again.
        EXPECT_EQ(engine.Resume(kOk).Error.Message, c.Error);
    }

    // After a login that went through, more of the same changes nothing.
    AuthEngine done(settings, {});
    ASSERT_EQ(done.Start(greeting).Kind, AuthActionKind::Send);
    ASSERT_EQ(done.Resume().Kind, AuthActionKind::Read);
    ASSERT_EQ(done.Resume(kOk).Kind, AuthActionKind::Done);
    // Here a second Start is not the "started twice" error of the table above, because the login
    // is already over.
    EXPECT_EQ(done.Start(greeting).Kind, AuthActionKind::Done);
    // Nor can a late error packet turn a finished login into a failed one.
    EXPECT_EQ(done.Resume(kAccessDenied).Kind, AuthActionKind::Done);
    EXPECT_EQ(done.Resume().Kind, AuthActionKind::Done);
}

}  // namespace
