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
//   server.Conversation(0)                           // both sides, in order
//
// The server listens and accepts; each accepted connection runs the next
// script (script.h) in a session of its own (session.h), one connection at
// a time; a script that has run leaves its socket open until the server
// goes. A connection beyond the scripts is closed at once and noted as a
// problem. A step that fails (wrong bytes, time limit of 10 s, client gone)
// is noted as a problem and closes that connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server/script.h"

namespace testsupport {

// One logical payload the client sent, with the sequence id of its first
// packet and whether it came through TLS.
struct ClientPacket {
    std::uint8_t Sequence = 0;
    std::string Payload;
    bool OverTls = false;
};

// One logical payload of either side, as it went: what the client sent, or
// what a script's step wrote as a payload (bytes sent as they are, by
// SendRaw, are not among them).
struct WirePacket {
    bool FromServer = false;
    std::uint8_t Sequence = 0;
    std::string Payload;
    bool OverTls = false;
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
    // Both sides of the n-th accepted connection, in order.
    std::vector<WirePacket> Conversation(std::size_t connection = 0) const;
    std::size_t Accepted() const;

private:
    struct Impl;  // the listening socket and the thread that runs the scripts
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
