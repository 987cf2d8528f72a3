// A scriptable MySQL server for tests, on loopback TCP or a local socket.
//
//   testsupport::FakeServer server;                  // listens at once
//   server.Script()                                  // the first connection
//       .Greeting()                                  // seq 0
//       .ExpectHandshakeResponse()                   // recorded
//       .SendOk()
//       .ExpectQuery("SELECT 1")                     // a command: seq restarts at 0
//       .SendResultSet(testsupport::Columns({"1"}), {{"1"}})
//       .ExpectQuit();
//   auto conn = connstr::OpenConnection(Settings(server.Dsn()));
//   ...
//   ASSERT_TRUE(server.WaitDone());                  // every script ran
//   EXPECT_EQ(server.Problems(), std::vector<std::string>{});
//   server.Received(0)[0].Payload                    // bytes the client sent
//
// Each accepted connection runs the next script, one connection at a time;
// a script that has run leaves its socket open until the server goes. A
// connection beyond the scripts is closed at once and noted as a problem.
// A step that fails (wrong bytes, time limit of 10 s, client gone) is noted
// as a problem and closes that connection. Packets are built with the
// codec's encoders; sequence ids count on by themselves (Expect* of a
// command restarts them at 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"

namespace testsupport {

// One logical payload the client sent, with the sequence id of its first
// packet and whether it came through TLS.
struct ClientPacket {
    std::uint8_t Sequence = 0;
    std::string Payload;
    bool OverTls = false;
};

inline constexpr std::uint32_t FakeServerCapabilities =
    connstr::codec::CLIENT_LONG_PASSWORD | connstr::codec::CLIENT_FOUND_ROWS | connstr::codec::CLIENT_LONG_FLAG |
    connstr::codec::CLIENT_CONNECT_WITH_DB | connstr::codec::CLIENT_LOCAL_FILES |
    connstr::codec::CLIENT_PROTOCOL_41 | connstr::codec::CLIENT_TRANSACTIONS |
    connstr::codec::CLIENT_SECURE_CONNECTION | connstr::codec::CLIENT_MULTI_STATEMENTS |
    connstr::codec::CLIENT_MULTI_RESULTS | connstr::codec::CLIENT_PLUGIN_AUTH |
    connstr::codec::CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA;

struct FakeGreeting {
    std::uint8_t ProtocolVersion = 10;
    std::string ServerVersion = "8.0.36-fake";
    std::uint32_t Capabilities = FakeServerCapabilities;
    bool Tls = false;  // adds CLIENT_SSL
    std::string AuthMethod = "mysql_native_password";
    std::string Scramble = "0123456789abcdefghij";  // 20 bytes
};

// The greeting's payload.
std::string EncodeFakeGreeting(const FakeGreeting& greeting);

// Column definitions with these names (no table).
std::vector<connstr::codec::ColumnDefinition> Columns(const std::vector<std::string>& names);

class FakeSession;
using FakeStep = std::function<void(FakeSession&)>;

// The steps for one connection.
class FakeScript {
public:
    // ---- the connection phase ----
    FakeScript& Greeting(FakeGreeting greeting = {});
    // The 32-byte TLS request.
    FakeScript& ExpectSslRequest();
    // The TLS handshake as server, with DefaultTestCertificates() unless
    // PEM texts are given.
    FakeScript& StartTls(std::string certPem = {}, std::string keyPem = {});
    // The handshake response (its capabilities decide EOF packets later).
    FakeScript& ExpectHandshakeResponse();
    // Greeting, handshake response, OK: a login that takes any answer.
    FakeScript& Login(FakeGreeting greeting = {});

    // ---- what the client sends ----
    // One payload, any content (the label names the step in problems).
    FakeScript& ExpectPayload(std::string label = "a packet");
    // One payload with exactly these bytes.
    FakeScript& ExpectPayloadEq(std::string expected, std::string label = "a packet");
    // A command: the sequence restarts at 0; optionally exactly these bytes.
    FakeScript& ExpectCommand(std::optional<std::string> expected = std::nullopt);
    FakeScript& ExpectQuery(std::string sql);
    FakeScript& ExpectPing();
    FakeScript& ExpectQuit();
    // LOCAL INFILE data: packets up to the empty one, recorded as one
    // ClientPacket holding the whole content.
    FakeScript& ExpectLocalFileData();
    // Reads until the client closes; any byte that comes is a problem.
    FakeScript& ExpectEnd();

    // ---- what the server sends ----
    FakeScript& Send(std::string payload);       // framed, running sequence
    FakeScript& SendRaw(std::string bytes);      // exactly these bytes
    FakeScript& SendOk(connstr::codec::OkPacket ok = {});
    FakeScript& SendErr(std::uint16_t number, std::string state, std::string message);
    FakeScript& SendColumns(std::vector<connstr::codec::ColumnDefinition> columns);
    FakeScript& SendRow(connstr::codec::TextRow row);
    FakeScript& SendEndOfRows(std::uint16_t status = connstr::codec::SERVER_STATUS_AUTOCOMMIT);
    FakeScript& SendResultSet(std::vector<connstr::codec::ColumnDefinition> columns,
                              std::vector<connstr::codec::TextRow> rows,
                              std::uint16_t status = connstr::codec::SERVER_STATUS_AUTOCOMMIT);

    // ---- other ----
    FakeScript& Delay(std::chrono::milliseconds delay);
    FakeScript& Close();
    FakeScript& Reset();
    FakeScript& Do(std::string label, FakeStep step);

private:
    friend class FakeServer;
    struct Step {
        std::string Label;
        FakeStep Run;
    };
    std::vector<Step> steps_;
};

// What a step sees of its connection. Failures throw; the server notes them.
class FakeSession {
public:
    virtual ~FakeSession() = default;
    // One logical payload (running sequence), recorded.
    virtual std::string ReadPayload() = 0;
    // Bytes as they are (through TLS once it runs).
    virtual void Write(std::string_view bytes) = 0;
    // One payload framed with the running sequence.
    virtual void WritePayload(std::string_view payload) = 0;
    virtual void StartTls(const std::string& certPem, const std::string& keyPem) = 0;
    // Reads until the client closes; gives what came.
    virtual std::string ReadToEnd() = 0;
    // At least `count` raw bytes (not recorded).
    virtual std::string ReadBytes(std::size_t count) = 0;
    virtual void CloseSocket() = 0;
    // Closes with a reset (linger 0): the client's next write fails at once.
    virtual void ResetSocket() = 0;
    virtual void Sleep(std::chrono::milliseconds delay) = 0;
    virtual std::uint8_t& Sequence() = 0;
    // The capabilities of the handshake response (0 before it).
    virtual std::uint32_t& ClientCapabilities() = 0;
    virtual void Fail(const std::string& problem) = 0;  // throws
};

class FakeServer {
public:
    enum class Kind { Tcp, Unix };

    explicit FakeServer(Kind kind = Kind::Tcp);
    // Whether this system can listen on a local socket (Wine cannot).
    static bool LocalSocketsAvailable();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // A new script, for the next connection without one.
    FakeScript& Script();

    // "tcp" and "127.0.0.1:PORT", or "unix" and the socket path.
    std::string Network() const;
    std::string Address() const;
    // user[:password]@network(address)/database[?params]
    std::string Dsn(std::string_view params = {}, std::string_view credentials = "user:secret",
                    std::string_view database = {}) const;

    // Waits until every script has run (or failed), at most `limit`.
    bool WaitDone(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Everything that went wrong so far, "connection N, step S: problem".
    std::vector<std::string> Problems() const;
    // What the client sent on the n-th accepted connection (from 0).
    std::vector<ClientPacket> Received(std::size_t connection = 0) const;
    std::size_t Accepted() const;

    struct Impl;  // the listening socket and the thread that runs the scripts

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
