/*
 * Carries out a script's steps on one accepted connection. Reads and writes go through
 * AwaitOnStream to the host, which drives them to their end or a deadline, on the socket or on the
 * TLS stream once StartTls has made one. ReadPayload pulls single packets into the framing reader
 * until a payload is complete, while ReadBytes and ReadToEnd take raw bytes past that reader. Both
 * directions share one running sequence id, and whole payloads are recorded with the host. A
 * failure leaves a step as a StepFailure exception.
 */
#include "support/fake_server/session.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <stdexcept>

#include "util/connstr/codec/bytes.h"

namespace testsupport {

namespace codec = connstr::codec;

namespace {

// ReadToEnd and ReadBytes spend this once over their whole loop; ReadExactly and Write start it
// afresh per call, so a packet's header and body may each take 10 s.
constexpr auto kStepLimit = std::chrono::seconds(10);

struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

SocketSession::SocketSession(SessionHost& host, FakeSocket socket, std::size_t index)
    : host_(host), socket_(std::move(socket)), index_(index) {
    // The member is attached, not the parameter, which has been moved from. The host keeps hold of
    // it until Release, so the destructor detaches too.
    host_.Attach(socket_);
}

SocketSession::~SocketSession() { Detach(); }

void SocketSession::Detach() { host_.Release(socket_); }

[[noreturn]] void SocketSession::Fail(const std::string& problem) { throw StepFailure(problem); }

// Starts an operation on the TLS stream once TLS runs, on the socket before.
template <class Start>
std::pair<std::error_code, std::size_t> SocketSession::AwaitOnStream(Start start, FakeClock::time_point deadline) {
    // Both branches are compiled, so `start` must accept either stream type; hence the `auto&`
    // parameters of the callers.
    return host_.Await(
        [&](const SessionHost::Completion& complete) {
            if (tls_) {
                start(*tls_, complete);
            } else {
                start(socket_, complete);
            }
        },
        deadline);
}

// ---- what the client sends ----

std::string SocketSession::ReadPayload() {
    // Kept before the reader is given the running id, because a long payload spans several packets
    // and is recorded under its first one.
    std::uint8_t first = sequence_;
    for (;;) {
        codec::Frame frame = reader_.Next(sequence_);
        switch (frame.Status) {
            case codec::FrameStatus::Ready:
                // Record gets a copy, so it has to come before the payload is moved out.
                host_.Record(index_, WirePacket{false, first, frame.Payload, tls_ != nullptr});
                return std::move(frame.Payload);
            case codec::FrameStatus::NeedMore: break;
            case codec::FrameStatus::SyncAhead:
            case codec::FrameStatus::SyncBehind:
                Fail("client packet with sequence id " + std::to_string(frame.Received) + ", expected " +
                     std::to_string(frame.Expected));
                break;
            default: Fail("client packet that cannot be read");
        }
        ReadMore();
    }
}

std::string SocketSession::ReadToEnd() {
    std::string got;
    // Bytes already in the framing reader are reported as a count, not as content: 5 left over
    // give "[5 bytes buffered]" ahead of what is read next.
    if (reader_.HasBuffered()) got = "[" + std::to_string(reader_.Buffered()) + " bytes buffered]";
    const auto deadline = FakeClock::now() + kStepLimit;
    for (;;) {
        auto [ec, n] = ReadSome(deadline);
        got.append(buffer_.data(), n);
        // The timeout is tested first, since any other error, a reset as well as an end of file,
        // counts as the client having closed.
        if (ec == asio::error::timed_out) Fail("the client did not close the connection");
        if (ec) return got;
    }
}

// `count` is a minimum: a read takes what has arrived, so asking for 4 when 10 bytes are waiting
// can return all 10.
std::string SocketSession::ReadBytes(std::size_t count) {
    std::string got;
    const auto deadline = FakeClock::now() + kStepLimit;
    while (got.size() < count) {
        auto [ec, n] = ReadSome(deadline);
        got.append(buffer_.data(), n);
        if (ec) Fail("reading: " + ec.message());
    }
    return got;
}

std::pair<std::error_code, std::size_t> SocketSession::ReadSome(FakeClock::time_point deadline) {
    return AwaitOnStream(
        [&](auto& stream, const SessionHost::Completion& complete) {
            stream.async_read_some(asio::buffer(buffer_.data(), buffer_.size()), complete);
        },
        deadline);
}

// Exactly one packet, so that nothing of what follows it (a TLS handshake
// after the TLS request) is taken from the socket early.
void SocketSession::ReadMore() {
    const std::string header = ReadExactly(codec::kPacketHeaderSize);
    // The length is the header's first three bytes, low byte first: 05 00 00 01 announces a body
    // of 5 bytes in packet 1.
    codec::ByteReader length(header);
    const std::string body = ReadExactly(length.Int3());
    reader_.Append(header);
    reader_.Append(body);
}

std::string SocketSession::ReadExactly(std::size_t count) {
    std::string bytes(count, '\0');
    if (count == 0) return bytes;
    auto [ec, n] = AwaitOnStream(
        [&](auto& stream, const SessionHost::Completion& complete) {
            asio::async_read(stream, asio::buffer(bytes.data(), bytes.size()), complete);
        },
        FakeClock::now() + kStepLimit);
    // TLS reports a peer that drops the connection without a closing alert as stream_truncated; to
    // a script that is the same as a plain end of file.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        Fail("the client closed the connection");
    }
    if (ec == asio::error::timed_out) Fail("nothing came from the client within the time limit");
    if (ec) Fail("reading: " + ec.message());
    return bytes;
}

// ---- what the server sends ----

void SocketSession::Write(std::string_view bytes) {
    auto [ec, n] = AwaitOnStream(
        [&](auto& stream, const SessionHost::Completion& complete) {
            asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), complete);
        },
        FakeClock::now() + kStepLimit);
    if (ec) Fail("writing: " + ec.message());
}

void SocketSession::WritePayload(std::string_view payload) {
    // Framing advances the running id, so the first one is saved beforehand. Recording comes after
    // the write, which keeps a payload that failed to go out from being listed.
    const std::uint8_t first = sequence_;
    Write(codec::FramePayload(payload, sequence_));
    host_.Record(index_, WirePacket{true, first, std::string(payload), tls_ != nullptr});
}

// ---- the socket ----

void SocketSession::StartTls(const std::string& certPem, const std::string& keyPem) {
    try {
        context_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        context_->use_certificate_chain(asio::buffer(certPem));
        context_->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
    } catch (const std::exception& e) {
        Fail(std::string("TLS set-up: ") + e.what());
    }
    // From here on AwaitOnStream picks the TLS stream, even if the handshake below fails. The
    // stream refers to both socket_ and context_, so these must outlive it.
    tls_ = std::make_unique<asio::ssl::stream<FakeSocket&>>(socket_, *context_);
    auto [ec, n] = host_.Await(
        [&](const SessionHost::Completion& complete) {
            // A handshake completes with an error code alone; the lambda adds a byte count of 0 to
            // fit Completion.
            tls_->async_handshake(asio::ssl::stream_base::server, [complete](std::error_code e) { complete(e, 0); });
        },
        FakeClock::now() + kStepLimit);
    if (ec) Fail("TLS handshake: " + ec.message());
}

void SocketSession::CloseSocket() {
    std::error_code ignored;
    socket_.close(ignored);
}

void SocketSession::ResetSocket() {
    std::error_code ignored;
    // Lingering for zero seconds makes the close of a TCP socket send a reset instead of an
    // orderly end, so it must be set before closing.
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
}

void SocketSession::Sleep(std::chrono::milliseconds delay) { host_.Sleep(delay); }

}  // namespace testsupport
