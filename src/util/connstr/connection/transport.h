// The socket of one connection: dialling, the TLS session, reads and writes
// bounded by deadlines, and the watcher of the caller's cancellation.
//
// Every operation is an Asio asynchronous operation on the connection's own
// io_context, driven to completion by the calling thread (run_one_until the
// deadline); a deadline that passes closes the socket and the operation
// reports a time-out from our own flag, not from the code of the aborted
// operation. A cancellation only posts to that io_context from the
// cancelling thread; the posted handler, run by the working thread, stops
// the operation in progress (which reports the cancellation) and leaves the
// socket open, so that the connection can still end in order on that same
// thread (no TLS object is ever touched by two threads). One caller at a
// time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "util/connstr/connection/byte_stream.h"
#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr {

class Transport final : public ByteStream {
public:
    Transport();
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Dials "tcp", "tcp4", "tcp6" (host:port, [host]:port) or "unix" (a
    // path) within `timeout` (0: no limit; negative: fails at once with a
    // time-out). TCP sockets get keep-alive. Failures read
    // "dial <network> <address>: <reason>".
    util::Status Dial(std::string_view network, std::string_view address, std::chrono::nanoseconds timeout) override;

    // The TLS handshake over the dialled socket; afterwards every read and
    // write goes through TLS. With `tls.verify` the certificate is checked
    // against the system's trusted roots and serverName (host name or IP
    // address); without, nothing is checked.
    util::Status StartTls(const TlsClientSettings& tls, Deadline deadline) override;

    IoResult ReadSome(char* data, std::size_t size, Deadline deadline) override;
    IoResult ReadSomeKeepingOpen(char* data, std::size_t size, Deadline deadline) override;
    // Writes all the bytes (one call, one deadline).
    IoResult Write(std::string_view bytes, Deadline deadline) override;

    // Closes the socket (at once; no TLS close). The error of closing, if
    // any.
    std::error_code Close() override;
    bool IsOpen() const override;
    // A "unix" socket.
    bool LocalSocket() const override;
    // The socket as failure texts name it: "tcp 127.0.0.1:50000->127.0.0.1:3306"
    // or "unix /path/to/socket".
    const std::string& Describe() const override;

    // Starts watching `cancel` for the work that begins now (a previous watch
    // stands down). Fails with the cause when it is already cancelled.
    util::Status Watch(const Cancellation& cancel) override;
    // The work ended: the watcher will not touch the socket any more.
    void StandDown() override;
    // The watched cancellation was cancelled (the operation in progress is,
    // or is about to be, stopped).
    bool CancelRequested() const override;
    util::Error CancelCause() const override;

private:
    IoResult Read(char* data, std::size_t size, Deadline deadline, bool keepOpen);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace connstr
