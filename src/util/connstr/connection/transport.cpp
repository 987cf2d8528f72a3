/*
 * Asynchronous socket calls are turned into blocking ones here: Dial, StartTls, Read and Write
 * each hand a starter to Impl::Run, which drives the private io_context on the calling thread and
 * returns an Outcome. A dial connects a typed TCP or local socket, moves it into the one generic
 * socket and records its description, which later failure texts quote. StartTls needs that dialled
 * socket and lays a TLS stream over it, and from then on reads and writes take the stream. Watch
 * and StandDown bracket a piece of work, and in between a cancellation reaches Run as a handler
 * posted to the io_context. Outcomes become error texts last, with cancellation tested before
 * time-out and time-out before the error code.
 */
#include "util/connstr/connection/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <asio/connect.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include <charconv>
#include <vector>

#include "util/connstr/connection/cancel_state.h"
#include "util/connstr/connection/trust_store.h"
#include "util/platform/platform.h"

namespace connstr {

namespace {

using Generic = asio::generic::stream_protocol;
using Tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<Generic::socket&>;

constexpr std::string_view kTimeoutReason = "i/o timeout";
constexpr std::string_view kClosedByPeerReason = "connection closed by the server";

// How an operation run on the io_context ended.
struct Outcome {
    // After a time-out this usually holds the code of the aborted operation, so TimedOut has to be
    // looked at first.
    std::error_code Code;
    // May be above zero together with an error, for instance when a write failed part of the way.
    std::size_t Bytes = 0;
    bool TimedOut = false;
    bool Canceled = false;
};

// The host is held without its brackets; the port stays text, because it may be a service name
// that only the resolver understands.
struct HostPort {
    std::string Host;
    std::string Port;
};

// "host:port" or "[host]:port"; the port may be empty.
util::Result<HostPort> SplitHostPort(std::string_view address) {
    auto fail = [&](std::string_view reason) {
        return util::Error("address " + std::string(address) + ": " + std::string(reason));
    };
    HostPort out;
    std::string_view host;
    // For "[::1]:3306" the bracket closes at index 4, so the host is the 3 characters from index
    // 1, "::1", and the port starts at index 6, "3306". The size test comes before the look at the
    // character after the bracket, which may not exist.
    if (address.starts_with('[')) {
        const auto close = address.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in address");
        if (close + 1 == address.size() || address[close + 1] != ':') {
            // "[::1]" reports a missing port, while "[::1]x:1" has a colon further on and reports
            // too many.
            return fail(address.substr(close + 1).find(':') == std::string_view::npos ? "missing port in address"
                                                                                      : "too many colons in address");
        }
        host = address.substr(1, close - 1);
        out.Port = std::string(address.substr(close + 2));
    } else {
        // The last colon splits the text, so a colon left in the host means an IPv6 address
        // without brackets. "::1" splits into ":" and "1" and is refused, rather than dialled as a
        // wrong host.
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos) return fail("missing port in address");
        host = address.substr(0, colon);
        if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
        if (host.find_first_of("[]") != std::string_view::npos) return fail("unexpected bracket in address");
        out.Port = std::string(address.substr(colon + 1));
    }
    out.Host = std::string(host);
    return out;
}

// The port as a number, with empty counting as 0. Text that is not wholly a number, such as
// "mysql" or "33a", and a number over 65535 give nullopt, which sends the caller to the resolver
// instead of failing here.
std::optional<std::uint16_t> NumericPort(std::string_view port) {
    if (port.empty()) return std::uint16_t{0};
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
    return value;
}

std::string EndpointText(const Tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    std::string host = address.to_string();
    // Without the brackets the port could not be told from the last group of an IPv6 address.
    if (address.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(endpoint.port());
}

// The text for an outcome that failed without being cancelled. The time-out is tested first
// because the code then only says that the operation was aborted. A TCP end of stream and a TLS
// stream cut off without its closing message read the same to the user.
std::string Reason(const Outcome& outcome) {
    if (outcome.TimedOut) return std::string(kTimeoutReason);
    if (outcome.Code == asio::error::eof || outcome.Code == asio::ssl::error::stream_truncated) {
        return std::string(kClosedByPeerReason);
    }
    return util::platform::ErrorCodeText(outcome.Code);
}

// The certificate check of a failed handshake, when that is what failed.
std::string TlsReason(const Outcome& outcome, SSL* ssl) {
    if (!outcome.TimedOut && ssl != nullptr) {
        // OpenSSL keeps the result of the certificate check in the session, and its text says more
        // than the general handshake error would.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
        }
    }
    return Reason(outcome);
}

}  // namespace

struct Transport::Impl {
    // The io_context goes first: the sockets are destroyed before it.
    asio::io_context Io{1};
    Tcp::resolver Resolver{Io};
    // Dialling uses typed sockets because their endpoints can be read as address and port. The
    // connected one is then moved into Socket, which leaves the typed one as if newly constructed.
    Tcp::socket DialTcp{Io};
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    asio::local::stream_protocol::socket DialLocal{Io};
#endif
    // Tls holds a reference to this member, so a new connection is moved into it and the object
    // itself stays in place.
    Generic::socket Socket{Io};
    std::unique_ptr<asio::ssl::context> TlsContext;
    // Declared after Socket and TlsContext, so it is destroyed before the socket it refers to.
    std::unique_ptr<TlsStream> Tls;
    bool Local = false;
    std::string Description;

    // The watch of the caller's cancellation. Only this thread reads and
    // writes these; the watcher (another thread) only posts to Io.
    std::shared_ptr<CancelState> Watched;
    // 0 means that no watcher is registered.
    std::uint64_t WatchId = 0;
    // Raised by each Watch, so that a handler posted for an earlier watch can be recognised when
    // it runs late.
    std::uint64_t Generation = 0;

    bool CancelRequested() const { return Watched && Watched->Canceled(); }

    // Ends the operations in progress: a look-up or a dial fails, and its
    // socket is closed (nothing was said on it yet); the connection's socket
    // stays open, with nothing of what the server sent lost, for the
    // connection to end in order (quit) after a cancellation.
    void Stop() {
        // Stop does not know which operation is running, so it cancels them all; the errors from
        // sockets that are not open are expected and dropped.
        std::error_code ignored;
        Resolver.cancel();
        DialTcp.cancel(ignored);
        DialTcp.close(ignored);
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        DialLocal.cancel(ignored);
        DialLocal.close(ignored);
#endif
        Socket.cancel(ignored);
    }

    // Stop(), and the connection's socket closed. Cancelling first matters
    // on Wine, where closing alone leaves a pending write hanging.
    void Abort() {
        Stop();
        std::error_code ignored;
        Socket.close(ignored);
    }

    // Starts an operation with `start(complete)` and runs the io_context
    // until it completed, or until the deadline passed (which closes the
    // socket first, or with `keepOpen` only stops the operation) or the
    // watched cancellation fired (which stops the operation, leaving the
    // socket open). An operation that completed as the cancellation came
    // keeps its result; the next one sees the cancellation before it starts.
    template <class Start>
    Outcome Run(Start start, Deadline deadline, bool keepOpen = false) {
        // The completion handler writes to this and to `done` through references into this stack
        // frame. Once started, the operation must therefore have completed before Run returns,
        // even after a time-out.
        Outcome outcome;
        // Both tests come before `start`, so a call that is already cancelled or late touches no
        // socket and leaves it open.
        if (CancelRequested()) {
            outcome.Canceled = true;
            return outcome;
        }
        if (deadline && Clock::now() >= *deadline) {
            outcome.TimedOut = true;
            return outcome;
        }
        bool done = false;
        start([&done, &outcome](std::error_code code, std::size_t bytes) {
            done = true;
            outcome.Code = code;
            outcome.Bytes = bytes;
        });
        // An io_context that ran out of work stays stopped, and would return at once without
        // running anything until it is restarted.
        Io.restart();
        while (!done) {
            // Returns 0 when the deadline passed or the context stopped. Without a deadline it
            // blocks until a handler is ready.
            const std::size_t ran = deadline ? Io.run_one_until(*deadline) : Io.run_one();
            if (done) break;
            // The handler that ran was not the final one: it may be an intermediate step of a TLS
            // or connect operation, or a posted cancellation.
            if (ran != 0) continue;
            if (deadline && Clock::now() >= *deadline) {
                outcome.TimedOut = true;
                if (keepOpen) {
                    Stop();
                } else {
                    Abort();
                }
                // Stopping the operation only queues its handler with an error. This loop runs it
                // while the locals it refers to still exist.
                Io.restart();
                while (!done && Io.run_one() != 0) {}
                break;
            }
            if (Io.stopped()) {
                Io.restart();
                if (Io.run_one() == 0 && !done) break;  // no work left: cannot happen
            }
        }
        if (!done) outcome.Code = asio::error::operation_aborted;
        // Needs an error code as well, so an operation that succeeded keeps its bytes. When a
        // time-out and a cancellation meet, both flags may be set, and the callers let the
        // cancellation win.
        if (CancelRequested() && outcome.Code) outcome.Canceled = true;
        return outcome;
    }

    util::Status DialTcpEndpoints(std::string_view network, std::string_view address, Deadline deadline);
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    util::Status DialLocalPath(std::string_view address, Deadline deadline);
#endif
};

Transport::Transport() : impl_(std::make_unique<Impl>()) {}

// The registered callback holds a raw pointer to Impl, so it is removed before Impl is destroyed.
Transport::~Transport() { StandDown(); }

// ---- dialling ----

util::Status Transport::Dial(std::string_view network, std::string_view address, std::chrono::nanoseconds timeout) {
    const std::string what = "dial " + std::string(network) + " " + std::string(address) + ": ";
    if (timeout < std::chrono::nanoseconds::zero()) {
        return util::Error(what + std::string(kTimeoutReason), util::ErrorKind::Timeout);
    }
    // One point in time covers the look-up and the connect together: with a timeout of 5 s, a
    // look-up that took 3 s leaves 2 s to connect. A timeout of 0 leaves the deadline empty, and
    // Run then waits without limit.
    Deadline deadline;
    if (timeout > std::chrono::nanoseconds::zero()) {
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    }
    if (network == "tcp" || network == "tcp4" || network == "tcp6") {
        return impl_->DialTcpEndpoints(network, address, deadline);
    }
    if (network == "unix") {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        return impl_->DialLocalPath(address, deadline);
#else
        return util::Error(what + "local sockets are not supported on this system");
#endif
    }
    return util::Error("dial " + std::string(network) + ": unknown network " + std::string(network));
}

util::Status Transport::Impl::DialTcpEndpoints(std::string_view network, std::string_view address, Deadline deadline) {
    const std::string what = "dial " + std::string(network) + " " + std::string(address) + ": ";
    // Watched can be dereferenced here because Run sets Canceled only while a watch is in place.
    auto failed = [&](const Outcome& outcome, std::string_view step) -> util::Error {
        if (outcome.Canceled) return Watched->Cause();
        if (outcome.TimedOut) return util::Error(what + std::string(kTimeoutReason), util::ErrorKind::Timeout);
        return util::Error(what + std::string(step) + util::platform::ErrorCodeText(outcome.Code));
    };

    auto split = SplitHostPort(address);
    if (!split) return util::Error(what + split.error().Message);
    std::string host = split->Host;
    if (host.empty()) host = network == "tcp6" ? "::1" : "127.0.0.1";  // the local system

    // Step: the addresses, straight from an IP literal, else looked up.
    std::vector<Tcp::endpoint> endpoints;
    // The resolver is skipped only when the host is an IP literal and the port is numeric. A
    // literal with a service name as port still goes through it.
    std::error_code literalError;
    const auto literal = asio::ip::make_address(host, literalError);
    const auto port = NumericPort(split->Port);
    if (!literalError && port) {
        endpoints.emplace_back(literal, *port);
    } else {
        Tcp::resolver::results_type results;
        const Outcome looked = Run(
            [&](auto complete) {
                Resolver.async_resolve(host, split->Port, [&results, complete](std::error_code ec, auto found) {
                    results = std::move(found);
                    complete(ec, 0);
                });
            },
            deadline);
        if (looked.Canceled || looked.TimedOut || looked.Code) return failed(looked, "lookup " + host + ": ");
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    // Literals are filtered too: "tcp4" with "[::1]:3306" ends with no suitable address. With
    // plain "tcp" nothing is removed.
    std::erase_if(endpoints, [&](const Tcp::endpoint& endpoint) {
        return (network == "tcp4" && !endpoint.address().is_v4()) || (network == "tcp6" && !endpoint.address().is_v6());
    });
    if (endpoints.empty()) return util::Error(what + "no suitable address found");

    // Step: connect to the first address that answers.
    const Outcome connected = Run(
        [&](auto complete) {
            asio::async_connect(DialTcp, endpoints,
                                [complete](std::error_code ec, const Tcp::endpoint&) { complete(ec, 0); });
        },
        deadline);
    // Closes the socket on every kind of failure, including a cancellation, so that no half-made
    // connection stays behind.
    if (connected.Canceled || connected.TimedOut || connected.Code) {
        std::error_code ignored;
        DialTcp.close(ignored);
        return failed(connected, "connect: ");
    }

    // Step: keep-alive; a socket without it is not used.
    std::error_code ec;
    DialTcp.set_option(asio::socket_base::keep_alive(true), ec);
    if (ec) {
        std::error_code ignored;
        DialTcp.close(ignored);
        return util::Error(what + "setting keep-alive: " + util::platform::ErrorCodeText(ec));
    }
    // The endpoints are read before the move below, after which DialTcp no longer has a
    // connection. If they cannot be read the dial still succeeds, with "?" or the requested
    // address in the description.
    std::error_code localError, remoteError;
    const auto local = DialTcp.local_endpoint(localError);
    const auto remote = DialTcp.remote_endpoint(remoteError);
    Description = std::string(network) + " " + (localError ? std::string("?") : EndpointText(local)) + "->" +
                  (remoteError ? std::string(address) : EndpointText(remote));
    Socket = Generic::socket(std::move(DialTcp));
    Local = false;
    return {};
}

#if defined(ASIO_HAS_LOCAL_SOCKETS)
util::Status Transport::Impl::DialLocalPath(std::string_view address, Deadline deadline) {
    const std::string what = "dial unix " + std::string(address) + ": ";
    asio::local::stream_protocol::endpoint endpoint;
    // The endpoint constructor throws when the path is too long for a local socket address; the
    // exception becomes an ordinary error here.
    try {
        endpoint = asio::local::stream_protocol::endpoint(address);
    } catch (const std::exception& e) {
        return util::Error(what + e.what());
    }
    const Outcome connected = Run(
        [&](auto complete) { DialLocal.async_connect(endpoint, [complete](std::error_code ec) { complete(ec, 0); }); },
        deadline);
    if (connected.Canceled || connected.TimedOut || connected.Code) {
        std::error_code ignored;
        DialLocal.close(ignored);
        if (connected.Canceled) return Watched->Cause();
        if (connected.TimedOut) return util::Error(what + std::string(kTimeoutReason), util::ErrorKind::Timeout);
        // Windows before 10 1803, and Wine, have no AF_UNIX.
        if (connected.Code == asio::error::address_family_not_supported) {
            return util::Error(what + "local sockets are not supported on this system");
        }
        return util::Error(what + "connect: " + util::platform::ErrorCodeText(connected.Code));
    }
    Description = "unix " + std::string(address);
    Socket = Generic::socket(std::move(DialLocal));
    Local = true;
    return {};
}
#endif

// ---- TLS ----

util::Status Transport::StartTls(const TlsClientSettings& tls, Deadline deadline) {
    Impl& t = *impl_;
    const std::string what = "TLS handshake with " + t.Description + ": ";

    // The name the certificate must match: a host name (also sent as SNI)
    // or an IP address.
    std::string name = tls.ServerName;
    // An IPv6 address may come as "[::1]", but neither the address parser nor the certificate
    // check takes the brackets.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    std::error_code notIp;
    asio::ip::make_address(name, notIp);
    const bool isIp = !name.empty() && !notIp;
    // A valid chain alone only shows that some trusted authority signed the certificate, not that
    // it belongs to this server, so an empty name is refused when verifying.
    if (tls.Verify && name.empty()) return util::Error(what + "no server name to check the certificate against");

    // Borrowed from t.Tls, which owns the session; it must not be freed here.
    SSL* ssl = nullptr;
    try {
        t.TlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        SSL_CTX* ctx = t.TlsContext->native_handle();
        // The context is set up before the stream is made, because a session takes over the
        // protocol limits and the verify mode at its creation.
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
            return util::Error(what + "cannot set the lowest TLS version");
        }
        if (tls.Verify) {
            if (auto roots = AddSystemRoots(SSL_CTX_get_cert_store(ctx)); !roots) {
                return util::Error(what + roots.error().Message);
            }
            t.TlsContext->set_verify_mode(asio::ssl::verify_peer);
        } else {
            t.TlsContext->set_verify_mode(asio::ssl::verify_none);
        }
        t.Tls = std::make_unique<TlsStream>(t.Socket, *t.TlsContext);
        ssl = t.Tls->native_handle();
    } catch (const std::exception& e) {
        return util::Error(what + e.what());
    }

    if (tls.Verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // A wildcard must stand for a whole label: "*.example.com" can match, "w*.example.com"
        // cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // OpenSSL compares IP addresses and host names with different certificate entries, so an
        // address set as a host name would not match an IP entry. This has to be in place before
        // the handshake, which runs the check.
        const int set = isIp ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                             : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
        if (set != 1) return util::Error(what + "cannot check the certificate against " + name);
    }
    // SNI carries host names only, so an IP address is not sent. The name is sent even when the
    // certificate is not verified, as a server may choose its certificate by it.
    if (!name.empty() && !isIp && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
        return util::Error(what + "cannot send the server name " + name);
    }

    const Outcome shaken = t.Run(
        [&](auto complete) {
            t.Tls->async_handshake(asio::ssl::stream_base::client, [complete](std::error_code ec) { complete(ec, 0); });
        },
        deadline);
    // A cancelled handshake returns the cause alone, without the handshake prefix, and leaves the
    // socket open; a time-out has closed it in Run.
    if (shaken.Canceled) return CancelCause();
    if (shaken.TimedOut || shaken.Code) {
        return util::Error(what + TlsReason(shaken, ssl),
                           shaken.TimedOut ? util::ErrorKind::Timeout : util::ErrorKind::Plain);
    }
    return {};
}

// ---- reading and writing ----

namespace {

// How a read or a write ended, with a failure text naming the operation and
// the socket.
Transport::IoResult ToIoResult(const Outcome& outcome, std::string_view op, const std::string& socket) {
    Transport::IoResult result;
    result.Bytes = outcome.Bytes;
    result.Canceled = outcome.Canceled;
    // A cancellation sets only its flag and no failure text; the cause is available from
    // CancelCause. The byte count is passed on in every case.
    if (!outcome.Canceled && (outcome.TimedOut || outcome.Code)) {
        result.Failure = util::Error(std::string(op) + " " + socket + ": " + Reason(outcome),
                                     outcome.TimedOut ? util::ErrorKind::Timeout : util::ErrorKind::Plain);
    }
    return result;
}

}  // namespace

// A time-out closes the socket, so no later read can follow on this connection.
Transport::IoResult Transport::ReadSome(char* data, std::size_t size, Deadline deadline) {
    return Read(data, size, deadline, false);
}

// A time-out only stops the read and the socket stays open for further use. It is still reported
// as a failure of kind Timeout.
Transport::IoResult Transport::ReadSomeKeepingOpen(char* data, std::size_t size, Deadline deadline) {
    return Read(data, size, deadline, true);
}

Transport::IoResult Transport::Read(char* data, std::size_t size, Deadline deadline, bool keepOpen) {
    Impl& t = *impl_;
    const Outcome outcome = t.Run(
        [&](auto complete) {
            // The buffer refers to the caller's memory without copying it. That holds because Run
            // waits for the handler, even when it gives up on the operation.
            auto buffer = asio::buffer(data, size);
            auto handler = [complete](std::error_code ec, std::size_t n) { complete(ec, n); };
            if (t.Tls) {
                t.Tls->async_read_some(buffer, handler);
            } else {
                t.Socket.async_read_some(buffer, handler);
            }
        },
        deadline, keepOpen);
    return ToIoResult(outcome, "read", t.Description);
}

Transport::IoResult Transport::Write(std::string_view bytes, Deadline deadline) {
    Impl& t = *impl_;
    const Outcome outcome = t.Run(
        [&](auto complete) {
            auto buffer = asio::buffer(bytes.data(), bytes.size());
            auto handler = [complete](std::error_code ec, std::size_t n) { complete(ec, n); };
            if (t.Tls) {
                // async_write repeats partial writes until all the bytes are out or an error
                // comes, whereas the read returns with whatever arrived first. A time-out closes
                // the socket, since an unknown part of the bytes may already have been sent.
                asio::async_write(*t.Tls, buffer, handler);
            } else {
                asio::async_write(t.Socket, buffer, handler);
            }
        },
        deadline);
    return ToIoResult(outcome, "write", t.Description);
}

std::error_code Transport::Close() {
    Impl& t = *impl_;
    std::error_code ec;
    // Closing a second time, or before any dial, does nothing and returns no error.
    if (t.Socket.is_open()) t.Socket.close(ec);
    return ec;
}

// Tells whether this side still holds the socket open; a peer that has gone away shows only in the
// next read or write.
bool Transport::IsOpen() const { return impl_->Socket.is_open(); }

bool Transport::LocalSocket() const { return impl_->Local; }

const std::string& Transport::Describe() const { return impl_->Description; }

// ---- cancellation ----

util::Status Transport::Watch(const Cancellation& cancel) {
    // At most one watcher is registered at a time, so the earlier one goes before the new one is
    // added.
    StandDown();
    Impl& t = *impl_;
    const std::uint64_t generation = ++t.Generation;
    std::shared_ptr<CancelState> state = cancel.State();
    Impl* impl = impl_.get();
    // This callback may run on the cancelling thread, so it touches nothing but the io_context,
    // whose post may be called from another thread. The inner handler runs later, inside Run on
    // the working thread, where reading Impl needs no lock.
    const std::uint64_t id = state->AddWatcher([impl, generation] {
        asio::post(impl->Io, [impl, generation] {
            // A handler can stay queued after its work ended. Had watch 1 posted one that runs
            // during watch 2, 1 would differ from the current Generation and the new operation
            // would go on undisturbed.
            if (impl->Generation == generation && impl->Watched) impl->Stop();
        });
    });
    // An id of 0 means already cancelled: nothing was registered, so Watched stays empty and
    // StandDown has nothing to remove.
    if (id == 0) return state->Cause();
    t.Watched = std::move(state);
    t.WatchId = id;
    return {};
}

// May be called repeatedly or without a watch. A handler that was already posted is not withdrawn;
// it finds Watched empty, or a newer Generation, and does nothing.
void Transport::StandDown() {
    Impl& t = *impl_;
    if (!t.Watched) return;
    t.Watched->RemoveWatcher(t.WatchId);
    t.Watched.reset();
    t.WatchId = 0;
}

bool Transport::CancelRequested() const { return impl_->CancelRequested(); }

util::Error Transport::CancelCause() const {
    // The general error serves callers that ask after StandDown or without any watch.
    return impl_->Watched ? impl_->Watched->Cause() : util::Error("canceled", util::ErrorKind::Canceled);
}

}  // namespace connstr
