// TLS against the fake server: the TLS request and the sequence ids around
// it, certificate checks by IP address and by host name against the roots
// in SSL_CERT_FILE, the failures of those checks, and the modes that check
// nothing.
#include "connection/connection_test_util.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"

namespace {

namespace codec = connstr::codec;
using namespace std::chrono_literals;
using testsupport::FakeServer;

// Sets nothing but the Tls flag on a default greeting, which is what lets the scripts below expect
// a TLS request as the client's first packet.
testsupport::FakeGreeting TlsGreeting() {
    testsupport::FakeGreeting greeting;
    greeting.Tls = true;
    return greeting;
}

// The certificate checks read the roots of SSL_CERT_FILE; on Windows the
// system's ROOT store is used instead.
#ifdef _WIN32
#define IDX_REQUIRE_CERT_FILE_ROOTS() GTEST_SKIP() << "roots come from the Windows ROOT store"
#else
#define IDX_REQUIRE_CERT_FILE_ROOTS() (void)0
#endif

std::string Port(const FakeServer& server) { return server.Address().substr(server.Address().rfind(':') + 1); }

TEST(Tls, VerifiedAgainstTheTrustedRoots) {
    IDX_REQUIRE_CERT_FILE_ROOTS();
    // Set before any connection is opened, because the certificate check finds its roots through
    // this variable.
    testsupport::ScopedEnv roots("SSL_CERT_FILE", testsupport::DefaultTestCertificates().CaFile);
    for (const bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "host name localhost" : "IP address 127.0.0.1");
        FakeServer server;
        server.Script()
            .Greeting(TlsGreeting())
            .ExpectSslRequest()
            .StartTls()
            .ExpectHandshakeResponse()
            .SendOk()
            .ExpectPing()
            .SendOk()
            .ExpectQuit();
        // Both forms dial the same port and differ in the host written, so one pass checks the
        // certificate against a host name and the other against an IP address.
        const std::string dsn = byName ? testsupport::kCredentials + "@tcp(localhost:" + Port(server) + ")/?tls=true"
                                       : server.Dsn("tls=true", testsupport::kCredentials);
        auto opened = testsupport::Open(dsn);
        ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
        EXPECT_TRUE(opened.Result.value()->Ping());
        opened.Result.value()->Close();
        testsupport::ExpectScriptsRan(server);

        const auto packets = server.Received(0);
        // An assertion and not an expectation, since packets[0] to packets[2] are indexed below.
        ASSERT_EQ(packets.size(), 4u);  // TLS request, response, ping, quit
        // The TLS request in clear with id 1, then the response inside TLS with id 2.
        EXPECT_TRUE(codec::IsSslRequest(packets[0].Payload));
        EXPECT_EQ(packets[0].Sequence, 1);
        EXPECT_FALSE(packets[0].OverTls);
        const auto request = codec::DecodeSslRequest(packets[0].Payload);
        EXPECT_EQ(request.Value.Collation, 45);
        EXPECT_EQ(packets[1].Sequence, 2);
        EXPECT_TRUE(packets[1].OverTls);
        const auto response = codec::DecodeHandshakeResponse(packets[1].Payload);
        ASSERT_TRUE(response);
        // The client states its capabilities twice, in clear and then inside TLS. The two must
        // agree, so the CLIENT_SSL bit found in the response was in the request as well.
        EXPECT_EQ(response.Value.Capabilities, request.Value.Capabilities);
        EXPECT_NE(response.Value.Capabilities & codec::CLIENT_SSL, 0u);
        EXPECT_TRUE(packets[2].OverTls);  // the ping
    }
}

TEST(Tls, CertificateCheckFailures) {
    IDX_REQUIRE_CERT_FILE_ROOTS();
    const auto other = testsupport::MakeTestCertificates({"db.example"}, {"10.1.2.3"});
    struct Case {
        std::string Name;
        // The first two cases trust the authority that issued the certificate, which leaves the
        // name as the one thing wrong. The third trusts another authority: the name is wrong there
        // too, but the missing issuer is what gets reported.
        std::string Roots;  // SSL_CERT_FILE
        bool ByName;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {"IP address not in the certificate", other.CaFile, false, "certificate verify failed: IP address mismatch"},
        {"host name not in the certificate", other.CaFile, true, "certificate verify failed: hostname mismatch"},
        {"authority not trusted", testsupport::DefaultTestCertificates().CaFile, false,
         "certificate verify failed: unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedEnv roots("SSL_CERT_FILE", c.Roots);
        FakeServer server;
        // The script stops at the TLS start and expects no handshake response: a client that
        // rejects the certificate must not go on to log in.
        server.Script().Greeting(TlsGreeting()).ExpectSslRequest().StartTls(other.ServerCertPem, other.ServerKeyPem);
        const std::string dsn = c.ByName ? testsupport::kCredentials + "@tcp(localhost:" + Port(server) + ")/?tls=true"
                                         : server.Dsn("tls=true", testsupport::kCredentials);
        auto opened = testsupport::Open(dsn);
        const std::string error = testsupport::ErrorText(opened);
        EXPECT_TRUE(error.starts_with("TLS handshake with tcp ")) << error;
        EXPECT_TRUE(error.ends_with(": " + c.Reason)) << error;
        EXPECT_TRUE(opened.Log.empty());
        // Waits for the server to finish before its packets are counted.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Received(0).size(), 1u);  // only the TLS request
    }
}

// The certificate names db.example and no IP address, and no roots are set up for it, yet both
// modes must log in.
TEST(Tls, ModesThatCheckNothing) {
    const auto other = testsupport::MakeTestCertificates({"db.example"}, {});
    for (const std::string mode : {"skip-verify", "preferred"}) {
        SCOPED_TRACE(mode);
        FakeServer server;
        server.Script()
            .Greeting(TlsGreeting())
            .ExpectSslRequest()
            .StartTls(other.ServerCertPem, other.ServerKeyPem)
            .ExpectHandshakeResponse()
            .SendOk()
            .ExpectQuit();
        auto opened = testsupport::Open(server.Dsn("tls=" + mode, testsupport::kCredentials));
        ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
        opened.Result.value()->Close();
        testsupport::ExpectScriptsRan(server);
        // Packet 0 is the TLS request and packet 1 the handshake response. Finding it inside TLS
        // shows that "preferred" did not go on in plain text with a server that offers TLS.
        EXPECT_TRUE(server.Received(0).at(1).OverTls);
    }
}

// A local socket has no host to compare with a certificate. The client still sends its TLS
// request, then gives up, so the script expects the end of the connection where the others start
// TLS.
TEST(Tls, VerifyingWithoutAServerName) {
    if (!FakeServer::LocalSocketsAvailable()) GTEST_SKIP() << "no local sockets here";
    FakeServer server(FakeServer::Kind::Unix);
    server.Script().Greeting(TlsGreeting()).ExpectSslRequest().ExpectEnd();
    auto opened = testsupport::Open(server.Dsn("tls=true", testsupport::kCredentials));
    EXPECT_EQ(testsupport::ErrorText(opened),
              "TLS handshake with unix " + server.Address() + ": no server name to check the certificate against");
    testsupport::ExpectScriptsRan(server);
}

TEST(Tls, HandshakeSlowerThanReadTimeout) {
    FakeServer server;
    // The server falls silent for 2s after the TLS request, ten times the 200ms readTimeout, so
    // the handshake can end in a timeout only if that limit covers it too.
    server.Script().Greeting(TlsGreeting()).ExpectSslRequest().Delay(2s);
    auto opened = testsupport::Open(server.Dsn("tls=skip-verify&readTimeout=200ms", testsupport::kCredentials));
    const std::string error = testsupport::ErrorText(opened);
    EXPECT_TRUE(error.starts_with("TLS handshake with tcp ")) << error;
    EXPECT_TRUE(error.ends_with(": i/o timeout")) << error;
    ASSERT_FALSE(opened.Result);
    // The kind is checked besides the text, so that callers can recognise a timeout without
    // reading the message.
    EXPECT_EQ(opened.Result.error().Kind, util::ErrorKind::Timeout);
}

}  // namespace
