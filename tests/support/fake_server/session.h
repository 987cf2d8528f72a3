// One client's exchange with the fake server: the FakeSession that a
// script's steps drive, over one accepted socket (through TLS once a step
// starts it). Every read and write runs on the server's thread through the
// SessionHost, within the time limit of a step; a step that fails throws
// (Fail) and the server notes the problem.
#pragma once

#include <asio/generic/stream_protocol.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/fake_server/script.h"
#include "support/fake_server/server.h"
#include "util/connstr/codec/framing.h"

namespace testsupport {

using FakeSocket = asio::generic::stream_protocol::socket;
using FakeClock = std::chrono::steady_clock;

// What a session needs of the server that runs it.
class SessionHost {
public:
    using Completion = std::function<void(std::error_code, std::size_t)>;
    using Operation = std::function<void(const Completion&)>;

    virtual ~SessionHost() = default;
    // Starts one asynchronous operation and runs the server's thread until
    // it ends, or until the deadline passes or the server stops (none: only
    // the stop), which abort it and give asio::error::timed_out.
    virtual std::pair<std::error_code, std::size_t> Await(const Operation& start,
                                                          std::optional<FakeClock::time_point> deadline) = 0;
    // Waits on the server's timer; the server's stop cuts it short.
    virtual void Sleep(std::chrono::milliseconds delay) = 0;
    // Notes a payload that went either way on the n-th connection.
    virtual void Record(std::size_t connection, WirePacket packet) = 0;
    // The socket that a stop or a passed deadline closes, until Release.
    virtual void Attach(FakeSocket& socket) = 0;
    virtual void Release(FakeSocket& socket) = 0;
};

class SocketSession final : public FakeSession {
public:
    SocketSession(SessionHost& host, FakeSocket socket, std::size_t index);
    ~SocketSession() override;
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;

    // The script has run: the socket stays open, but the server no longer
    // aborts it.
    void Detach();

    std::string ReadPayload() override;
    void Write(std::string_view bytes) override;
    void WritePayload(std::string_view payload) override;
    void StartTls(const std::string& certPem, const std::string& keyPem) override;
    std::string ReadToEnd() override;
    std::string ReadBytes(std::size_t count) override;
    void CloseSocket() override;
    void ResetSocket() override;
    void Sleep(std::chrono::milliseconds delay) override;
    std::uint8_t& Sequence() override { return sequence_; }
    std::uint32_t& ClientCapabilities() override { return capabilities_; }
    [[noreturn]] void Fail(const std::string& problem) override;

private:
    template <class Start>
    std::pair<std::error_code, std::size_t> AwaitOnStream(Start start, FakeClock::time_point deadline);
    std::pair<std::error_code, std::size_t> ReadSome(FakeClock::time_point deadline);
    void ReadMore();
    std::string ReadExactly(std::size_t count);

    SessionHost& host_;
    FakeSocket socket_;
    std::unique_ptr<asio::ssl::context> context_;
    std::unique_ptr<asio::ssl::stream<FakeSocket&>> tls_;
    connstr::codec::PacketReader reader_{connstr::codec::PacketReader::EmptyPayloads::Allowed};
    std::uint8_t sequence_ = 0;
    std::uint32_t capabilities_ = 0;
    std::size_t index_;
    std::array<char, 16 * 1024> buffer_{};
};

}  // namespace testsupport
