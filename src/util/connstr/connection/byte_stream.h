// The byte stream under a connection: what MysqlConnection asks of its socket.
// Transport (Asio and OpenSSL) is the real one; tests put an in-memory
// stream here to fail or close it at any chosen read or write.
//
// Deadlines and cancellation: a read or write that does not end by its
// deadline fails with a time-out (ErrorKind::Timeout) and leaves the stream
// closed (ReadSomeKeepingOpen: open). A cancellation of the watched
// Cancellation stops the operation in progress, which reports
// IoResult::Canceled (a write: with the bytes it moved), and leaves the
// stream open: nothing the peer sent is lost, so the connection can read the
// rest of a reply and say goodbye. An operation that completed as the
// cancellation came reports its result; the next one reports the
// cancellation without starting. One caller at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/connstr/connection/connection.h"
#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr {

class ByteStream {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;

    // How a read or write ended: Bytes moved, and either nothing more (done),
    // the cancellation (Canceled; the cause is CancelCause()), or a failure
    // whose text names the operation, the stream and the reason.
    struct IoResult {
        std::size_t Bytes = 0;
        bool Canceled = false;
        std::optional<util::Error> Failure;
    };

    virtual ~ByteStream() = default;

    // Opens the stream to `address` of `network` within `timeout` (0: no
    // limit; negative: fails at once with a time-out).
    virtual util::Status Dial(std::string_view network, std::string_view address, std::chrono::nanoseconds timeout) = 0;
    // The TLS handshake; afterwards every read and write goes through TLS.
    virtual util::Status StartTls(const TlsClientSettings& tls, Deadline deadline) = 0;

    // Reads at least one byte, at most `size` (a failure when the peer has
    // closed the stream).
    virtual IoResult ReadSome(char* data, std::size_t size, Deadline deadline) = 0;
    // ReadSome whose deadline only ends the wait: a time-out leaves the
    // stream open, nothing lost (for reading the rest of a reply within a
    // bound after a cancellation, then still writing the quit command).
    virtual IoResult ReadSomeKeepingOpen(char* data, std::size_t size, Deadline deadline) = 0;
    // Writes all the bytes (one call, one deadline).
    virtual IoResult Write(std::string_view bytes, Deadline deadline) = 0;

    // Closes at once (no TLS close); the error of closing, if any.
    virtual std::error_code Close() = 0;
    virtual bool IsOpen() const = 0;
    // A local ("unix") socket, which counts as secure for passwords.
    virtual bool LocalSocket() const = 0;
    // The stream as failure texts name it ("tcp 127.0.0.1:50000->127.0.0.1:3306").
    virtual const std::string& Describe() const = 0;

    // Starts watching `cancel` for the work that begins now (a previous watch
    // stands down). Fails with the cause when it is already cancelled.
    virtual util::Status Watch(const Cancellation& cancel) = 0;
    // The work ended: the watcher will not touch the stream any more, and
    // operations after this one watch nothing (CancelRequested is false).
    virtual void StandDown() = 0;
    // The watched cancellation was cancelled.
    virtual bool CancelRequested() const = 0;
    virtual util::Error CancelCause() const = 0;
};

}  // namespace connstr
