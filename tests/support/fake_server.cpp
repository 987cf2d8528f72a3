/*
 * Runs a scripted database server on a background thread so that client code can be tested over
 * real sockets. A test queues scripts whose steps are stored closures; the serving loop accepts
 * one connection at a time, pairs the nth connection with the nth script, and runs the steps in
 * order against a session that does framing, TLS and time limits. Socket work blocks in a single
 * helper that drives the event loop on the server thread. A failing step throws, which turns into
 * a recorded problem and a closed socket, while received packets are logged per connection.
 * Scripts must be complete before the client connects, because the steps are copied at accept
 * time.
 */
#include "support/fake_server.h"

#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_crypto.h"
#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/framing.h"

namespace testsupport {

namespace codec = connstr::codec;
using Generic = asio::generic::stream_protocol;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound for one read, write or handshake. Accepting and sleeping pass no deadline, so they
// end on completion or when the server stops.
constexpr auto StepLimit = std::chrono::seconds(10);

// Thrown by Session::Fail to leave a step from whatever depth it has reached. Serve catches it as
// std::exception, notes the text and drops the connection.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes as a test message shows them: printable ASCII as is, the rest \xNN.
std::string Printable(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes.substr(0, 300)) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and the
        // shift below would index outside Hex.
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so a literal one cannot be mistaken for the start of an
        // escape. The two bytes 'A' and 0x0A come out as A\x0a, and a backslash as \x5c.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    // The dots appear from 301 input bytes on; the limit counts input bytes, so escaped output can
    // be up to four times as long.
    if (bytes.size() > 300) out += "...";
    return out;
}

}  // namespace

// Gives one definition per name, in the same order; the names differ between columns while type,
// length and character set are shared. An empty list gives an empty vector.
std::vector<codec::ColumnDefinition> Columns(const std::vector<std::string>& names) {
    std::vector<codec::ColumnDefinition> columns;
    for (const auto& name : names) {
        codec::ColumnDefinition column;
        column.Name = name;
        column.OrgName = name;
        column.CharacterSet = 45;
        column.ColumnLength = 255;
        column.Type = 0xFD;  // VAR_STRING
        columns.push_back(std::move(column));
    }
    return columns;
}

std::string EncodeFakeGreeting(const FakeGreeting& greeting) {
    codec::Greeting packet;
    packet.ProtocolVersion = greeting.ProtocolVersion;
    packet.ServerVersion = greeting.ServerVersion;
    packet.ConnectionId = 7;
    packet.Scramble = greeting.Scramble;
    // Tls only adds the flag. A greeting whose Capabilities already hold CLIENT_SSL still offers
    // TLS when Tls is false.
    packet.Capabilities = greeting.Capabilities | (greeting.Tls ? codec::CLIENT_SSL : 0);
    packet.Collation = 45;
    packet.StatusFlags = codec::SERVER_STATUS_AUTOCOMMIT;
    packet.AuthMethod = greeting.AuthMethod;
    return codec::EncodeGreeting(packet);
}

// ---- the server ----

struct FakeServer::Impl {
    Kind ServerKind;
    // The hint says that a single thread runs the context. Other threads may still post to it,
    // which the destructor relies on.
    asio::io_context Io{1};
    asio::ip::tcp::acceptor TcpAcceptor{Io};
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    asio::local::stream_protocol::acceptor LocalAcceptor{Io};
#endif
    std::string SocketPath;
    std::string AddressText;
    asio::steady_timer Timer{Io};
    // Touched on the server thread only: by the session in use, and by AbortAll, which runs there
    // as well. Null between connections.
    Generic::socket* Current = nullptr;  // the session's socket, for aborting
    // Set by the destructor on the test's thread and polled by Await and Serve, hence atomic.
    std::atomic<bool> Stopping{false};
    std::thread Thread;

    // Guards the fields below, which the test's thread and the server thread share. The address
    // fields and ServerKind need no lock, as they are settled before the thread starts.
    mutable std::mutex Mu;
    std::condition_variable Changed;
    // A deque, because Script hands out references to elements and adding more at the end leaves
    // those references valid.
    std::deque<FakeScript> Scripts;
    std::size_t ScriptsDone = 0;
    std::size_t AcceptedCount = 0;
    std::vector<std::string> ProblemList;
    // Indexed by connection number, in step with AcceptedCount: both grow under the same lock.
    std::vector<std::vector<ClientPacket>> Records;
    // Finished sessions, kept so that their sockets stay open until the server is destroyed. A
    // client therefore sees a close only if its script closes or a step fails. Declared after Io,
    // so the sockets go before the context they use.
    std::vector<std::unique_ptr<FakeSession>> Parked;

    // Must run on the server thread, since it touches sockets and the timer without a lock. It
    // closes the acceptors as well, so after it has run the next Accept yields nothing and Serve
    // ends.
    void AbortAll() {
        std::error_code ignored;
        TcpAcceptor.close(ignored);
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        LocalAcceptor.close(ignored);
#endif
        Timer.cancel();
        if (Current != nullptr) {
            Current->cancel(ignored);  // before closing: Wine needs it
            Current->close(ignored);
        }
    }

    // Runs one operation to its end on the server's thread, within the
    // deadline (none: until it ends or the server stops).
    template <class Start>
    std::pair<std::error_code, std::size_t> Await(Start start, std::optional<Clock::time_point> deadline) {
        bool done = false;
        bool expired = false;
        std::error_code code;
        std::size_t bytes = 0;
        // The handler writes to locals of this call by reference, so Await must not return while
        // the operation is still pending.
        start([&](std::error_code ec, std::size_t n) {
            done = true;
            code = ec;
            bytes = n;
        });
        // A context that ran out of work stays stopped, and run_one would then return 0 at once
        // without running the new operation.
        Io.restart();
        while (!done) {
            const std::size_t ran = deadline ? Io.run_one_until(*deadline) : Io.run_one();
            if (done) break;
            // Having run a handler does not mean that this operation is finished: it may have been
            // the posted AbortAll or an intermediate step of a composed read or write. Zero means
            // that the deadline passed or the context ran out of work.
            if (ran == 0 || Stopping) {
                if (Stopping || (deadline && Clock::now() >= *deadline)) {
                    expired = true;
                    AbortAll();
                    Io.restart();
                    // Drains the cancelled operation until its handler has run, so that nothing
                    // refers to the locals or the caller's buffer after the return.
                    while (!done && Io.run_one() != 0) {
                    }
                    break;
                }
                Io.restart();
            }
        }
        // Overrides the cancellation code, so callers see timed_out both for a missed deadline and
        // for a server being stopped.
        if (expired) code = asio::error::timed_out;
        return {code, bytes};
    }

    void Note(std::string problem) {
        std::lock_guard lock(Mu);
        ProblemList.push_back(std::move(problem));
    }

    void Record(std::size_t connection, ClientPacket packet) {
        std::lock_guard lock(Mu);
        Records[connection].push_back(std::move(packet));
    }

    std::optional<Generic::socket> Accept();
    void Serve();
};

namespace {

class Session final : public FakeSession {
public:
    Session(FakeServer::Impl& server, Generic::socket socket, std::size_t index)
        : server_(server), socket_(std::move(socket)), index_(index) {
        // Registers the member, not the constructor argument, so the session must stay at one
        // address; Serve keeps it behind a unique_ptr. The TLS stream refers to the same member.
        server_.Current = &socket_;
    }
    ~Session() override {
        if (server_.Current == &socket_) server_.Current = nullptr;
    }

    // Called when the script is over, so that a later AbortAll leaves this parked connection
    // alone. The comparison, here and in the destructor, keeps an old session from clearing the
    // pointer of a newer one.
    void Detach() {
        if (server_.Current == &socket_) server_.Current = nullptr;
    }

    // Returns the next whole payload, asking the reader first and fetching one more packet from
    // the socket each time it needs more. A payload that spans several packets thus takes several
    // rounds. Fail throws, so the loop goes on only after NeedMore.
    std::string ReadPayload() override {
        // Taken before Next is given sequence_, so that the record holds the number expected for
        // the payload's first packet.
        std::uint8_t first = sequence_;
        for (;;) {
            codec::Frame frame = reader_.Next(sequence_);
            switch (frame.Status) {
                case codec::FrameStatus::Ready:
                    // The record takes its own copy of the payload, so this has to come before the
                    // move in the return.
                    server_.Record(index_, ClientPacket{first, frame.Payload, tls_ != nullptr});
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

    // The view need only stay valid during the call, because Await does not return before the
    // write has completed or been drained.
    void Write(std::string_view bytes) override {
        auto [ec, n] = server_.Await(
            [&](auto complete) {
                auto buffer = asio::buffer(bytes.data(), bytes.size());
                if (tls_) {
                    asio::async_write(*tls_, buffer, complete);
                } else {
                    asio::async_write(socket_, buffer, complete);
                }
            },
            Clock::now() + StepLimit);
        if (ec) Fail("writing: " + ec.message());
    }

    void WritePayload(std::string_view payload) override { Write(codec::FramePayload(payload, sequence_)); }

    void StartTls(const std::string& certPem, const std::string& keyPem) override {
        try {
            context_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            context_->use_certificate_chain(asio::buffer(certPem));
            context_->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
        } catch (const std::exception& e) {
            Fail(std::string("TLS set-up: ") + e.what());
        }
        // The stream holds references to socket_ and *context_ and owns neither. From here on
        // reads and writes go through tls_, while closing still acts on socket_ directly.
        tls_ = std::make_unique<asio::ssl::stream<Generic::socket&>>(socket_, *context_);
        auto [ec, n] = server_.Await(
            [&](auto complete) {
                // The handshake handler receives no byte count, so it is wrapped to pass 0 and fit
                // the two-argument handler of Await.
                tls_->async_handshake(asio::ssl::stream_base::server,
                                      [complete](std::error_code e) { complete(e, 0); });
            },
            Clock::now() + StepLimit);
        if (ec) Fail("TLS handshake: " + ec.message());
    }

    // Collects what the client still sends until the connection ends. A reset counts as an end
    // just like a normal close; only running out of time is a failure. One deadline covers the
    // whole call, however many reads it takes.
    std::string ReadToEnd() override {
        std::string got;
        // Bytes already held by the reader would not show up in a socket read. A count such as "[3
        // bytes buffered]" makes the result non-empty, so ExpectEnd still reports them.
        if (reader_.HasBuffered()) got = "[" + std::to_string(reader_.Buffered()) + " bytes buffered]";
        const auto deadline = Clock::now() + StepLimit;
        for (;;) {
            auto [ec, n] = ReadSome(deadline);
            got.append(buffer_.data(), n);
            if (ec == asio::error::timed_out) Fail("the client did not close the connection");
            if (ec) return got;
        }
    }

    // Reads from the connection past the packet reader, so these bytes are neither recorded nor
    // counted in the sequence. The result has at least count bytes and may have more, as one read
    // takes whatever has arrived, up to the size of buffer_.
    std::string ReadBytes(std::size_t count) override {
        std::string got;
        const auto deadline = Clock::now() + StepLimit;
        while (got.size() < count) {
            auto [ec, n] = ReadSome(deadline);
            got.append(buffer_.data(), n);
            if (ec) Fail("reading: " + ec.message());
        }
        return got;
    }

    // Closes the transport without a TLS shutdown message, so a client using TLS sees its stream
    // cut off.
    void CloseSocket() override {
        std::error_code ignored;
        socket_.close(ignored);
    }

    void ResetSocket() override {
        std::error_code ignored;
        // Lingering for zero seconds makes the close of a TCP socket send a reset instead of an
        // orderly end, so it must be set before closing.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }

    // Waits through Await and not by blocking the thread, so that the destructor can cut a long
    // delay short. The result is ignored; Serve checks Stopping before the next step.
    void Sleep(std::chrono::milliseconds delay) override {
        server_.Timer.expires_after(delay);
        server_.Await(
            [&](auto complete) { server_.Timer.async_wait([complete](std::error_code e) { complete(e, 0); }); },
            std::nullopt);
    }

    std::uint8_t& Sequence() override { return sequence_; }
    std::uint32_t& ClientCapabilities() override { return capabilities_; }
    [[noreturn]] void Fail(const std::string& problem) override { throw StepFailure(problem); }

private:
    std::pair<std::error_code, std::size_t> ReadSome(Clock::time_point deadline) {
        return server_.Await(
            [&](auto complete) {
                auto buffer = asio::buffer(buffer_.data(), buffer_.size());
                if (tls_) {
                    tls_->async_read_some(buffer, complete);
                } else {
                    socket_.async_read_some(buffer, complete);
                }
            },
            deadline);
    }

    // Exactly one packet, so that nothing of what follows it (a TLS
    // handshake after the TLS request) is taken from the socket early.
    void ReadMore() {
        const std::string header = ReadExactly(codec::PacketHeaderSize);
        // The first three header bytes hold the body length, low byte first: 2C 01 00 is 0x2C +
        // 256 = 300. The fourth is the sequence id, which the reader checks, so the header is
        // handed on together with the body.
        codec::ByteReader length(header);
        const std::string body = ReadExactly(length.Int3());
        reader_.Append(header);
        reader_.Append(body);
    }

    std::string ReadExactly(std::size_t count) {
        std::string bytes(count, '\0');
        // A packet with no body is legal, and there is nothing to wait for.
        if (count == 0) return bytes;
        auto [ec, n] = server_.Await(
            [&](auto complete) {
                auto buffer = asio::buffer(bytes.data(), bytes.size());
                if (tls_) {
                    asio::async_read(*tls_, buffer, complete);
                } else {
                    asio::async_read(socket_, buffer, complete);
                }
            },
            Clock::now() + StepLimit);
        // Plain sockets report a close as eof; a TLS stream that ends without a shutdown message
        // reports stream_truncated.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            Fail("the client closed the connection");
        }
        if (ec == asio::error::timed_out) Fail("nothing came from the client within the time limit");
        if (ec) Fail("reading: " + ec.message());
        return bytes;
    }

    FakeServer::Impl& server_;
    Generic::socket socket_;
    std::unique_ptr<asio::ssl::context> context_;
    std::unique_ptr<asio::ssl::stream<Generic::socket&>> tls_;
    // Empty payloads must be accepted because an empty packet marks the end of local file data.
    codec::PacketReader reader_{codec::PacketReader::EmptyPayloads::Allowed};
    std::uint8_t sequence_ = 0;
    std::uint32_t capabilities_ = 0;
    std::size_t index_;
    std::array<char, 16 * 1024> buffer_{};
};

}  // namespace

// Returns nothing when accepting fails or the server stops. The TCP or local socket is moved into
// the generic type, so Session needs no knowledge of the transport.
std::optional<Generic::socket> FakeServer::Impl::Accept() {
    std::optional<Generic::socket> accepted;
    if (ServerKind == Kind::Tcp) {
        asio::ip::tcp::socket socket(Io);
        auto [ec, n] = Await([&](auto complete) { TcpAcceptor.async_accept(socket, [complete](std::error_code e) {
                                                      complete(e, 0);
                                                  }); },
                             std::nullopt);
        if (!ec) accepted.emplace(std::move(socket));
    } else {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        asio::local::stream_protocol::socket socket(Io);
        auto [ec, n] = Await([&](auto complete) { LocalAcceptor.async_accept(socket, [complete](std::error_code e) {
                                                      complete(e, 0);
                                                  }); },
                             std::nullopt);
        if (!ec) accepted.emplace(std::move(socket));
#endif
    }
    return accepted;
}

void FakeServer::Impl::Serve() {
    while (!Stopping) {
        std::optional<Generic::socket> socket = Accept();
        if (!socket || Stopping) return;

        std::size_t index = 0;
        std::vector<FakeScript::Step> steps;
        bool scripted = false;
        {
            std::lock_guard lock(Mu);
            // The connection number picks the script and the record slot, and both must be settled
            // under one lock. Unscripted connections use up a number too.
            index = AcceptedCount++;
            Records.emplace_back();
            if (index < Scripts.size()) {
                // Copied so that the steps run without holding Mu, which Note and Record lock
                // themselves. Steps added to the script after this point are not run for this
                // connection.
                steps = Scripts[index].steps_;
                scripted = true;
            }
        }
        if (!scripted) {
            Note("connection " + std::to_string(index) + ": no script for it");
            std::error_code ignored;
            socket->close(ignored);
            continue;
        }

        auto session = std::make_unique<Session>(*this, std::move(*socket), index);
        for (std::size_t i = 0; i < steps.size() && !Stopping; ++i) {
            try {
                steps[i].Run(*session);
            } catch (const std::exception& e) {
                // Steps are counted from 1 in the message: a failure at i = 2 reads "step 3". The
                // remaining steps are skipped, yet the script still counts as done below, so
                // WaitDone does not hang on it.
                Note("connection " + std::to_string(index) + ", step " + std::to_string(i + 1) + " (" +
                     steps[i].Label + "): " + e.what());
                session->CloseSocket();
                break;
            }
        }
        session->Detach();
        std::lock_guard lock(Mu);
        Parked.push_back(std::move(session));
        ++ScriptsDone;
        Changed.notify_all();
    }
}

FakeServer::FakeServer(Kind kind) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.ServerKind = kind;
    if (kind == Kind::Tcp) {
        // Port 0 lets the system pick a free port, so servers can run side by side. The real
        // number can be read only after the bind.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        s.TcpAcceptor.open(endpoint.protocol());
        s.TcpAcceptor.bind(endpoint);
        s.TcpAcceptor.listen();
        s.AddressText = "127.0.0.1:" + std::to_string(s.TcpAcceptor.local_endpoint().port());
    } else {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        static std::atomic<int> counter{0};
        // The remainder has at most ten digits, which helps to keep the path within the short
        // limit for local socket names. The counter tells apart servers made by one process within
        // the same clock reading.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
        s.SocketPath = (std::filesystem::temp_directory_path() /
                        ("idxfake-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".sock"))
                           .string();
        std::error_code ignored;
        // Binding fails if the file already exists.
        std::filesystem::remove(s.SocketPath, ignored);
        s.LocalAcceptor = asio::local::stream_protocol::acceptor(s.Io, s.SocketPath);
        s.AddressText = s.SocketPath;
#else
        throw std::runtime_error("local sockets are not available here");
#endif
    }
    // Started last, so Serve finds the fields filled in. The acceptor is already listening, so a
    // client may connect as soon as the constructor returns.
    s.Thread = std::thread([&s] { s.Serve(); });
}

// Tries it once by building a server and keeps the answer, since support at compile time does not
// mean that the running system can bind such a socket.
bool FakeServer::LocalSocketsAvailable() {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    static const bool available = [] {
        try {
            FakeServer probe(Kind::Unix);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return available;
#else
    return false;
#endif
}

FakeServer::~FakeServer() {
    Impl& s = *impl_;
    // Set before the post, so that Await finds the flag when the posted handler wakes it. The
    // abort is posted and not called, because the sockets belong to the server thread.
    s.Stopping = true;
    asio::post(s.Io, [&s] { s.AbortAll(); });
    // Must finish before Impl is destroyed, as the thread uses its members until it returns.
    s.Thread.join();
    if (!s.SocketPath.empty()) {
        std::error_code ignored;
        // Closing a local socket leaves its file behind.
        std::filesystem::remove(s.SocketPath, ignored);
    }
}

FakeScript& FakeServer::Script() {
    std::lock_guard lock(impl_->Mu);
    return impl_->Scripts.emplace_back();
}

std::string FakeServer::Network() const { return impl_->ServerKind == Kind::Tcp ? "tcp" : "unix"; }

std::string FakeServer::Address() const { return impl_->AddressText; }

// Empty credentials and params drop their separator too, but the slash stays. "user", "db" and
// "a=1" on a local socket give user@unix(PATH)/db?a=1, and with all three empty unix(PATH)/.
std::string FakeServer::Dsn(std::string_view params, std::string_view credentials, std::string_view database) const {
    std::string dsn;
    if (!credentials.empty()) {
        dsn += credentials;
        dsn += '@';
    }
    dsn += Network() + "(" + Address() + ")/";
    dsn += database;
    if (!params.empty()) {
        dsn += '?';
        dsn += params;
    }
    return dsn;
}

// True once as many scripts have ended as were queued, whether they passed or failed, so Problems
// has to be checked as well. With no scripts it returns true at once; with two scripts and a
// single client it returns false after the limit.
bool FakeServer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->Mu);
    return impl_->Changed.wait_for(lock, limit, [this] { return impl_->ScriptsDone >= impl_->Scripts.size(); });
}

std::vector<std::string> FakeServer::Problems() const {
    std::lock_guard lock(impl_->Mu);
    return impl_->ProblemList;
}

// Returns a copy, so the test can read it while the server goes on recording. Connections count
// from 0 in accept order; an unknown number gives the same empty result as a client that sent
// nothing.
std::vector<ClientPacket> FakeServer::Received(std::size_t connection) const {
    std::lock_guard lock(impl_->Mu);
    if (connection >= impl_->Records.size()) return {};
    return impl_->Records[connection];
}

std::size_t FakeServer::Accepted() const {
    std::lock_guard lock(impl_->Mu);
    return impl_->AcceptedCount;
}

// ---- script steps ----

FakeScript& FakeScript::Do(std::string label, FakeStep step) {
    steps_.push_back(Step{std::move(label), std::move(step)});
    return *this;
}

FakeScript& FakeScript::Greeting(FakeGreeting greeting) {
    return Do("send the greeting", [greeting](FakeSession& s) {
        // A new connection starts numbering at 0. The handshake steps that follow do not reset it,
        // so they continue the same exchange.
        s.Sequence() = 0;
        s.WritePayload(EncodeFakeGreeting(greeting));
    });
}

FakeScript& FakeScript::ExpectSslRequest() {
    return Do("expect the TLS request", [](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        auto request = codec::DecodeSslRequest(payload);
        if (!codec::IsSslRequest(payload) || !request) s.Fail("not a TLS request: " + Printable(payload));
        // Kept for scripts that stop here; the handshake response sent after the TLS handshake
        // overwrites it.
        s.ClientCapabilities() = request.Value.Capabilities;
    });
}

FakeScript& FakeScript::StartTls(std::string certPem, std::string keyPem) {
    return Do("TLS handshake", [certPem, keyPem](FakeSession& s) {
        const auto& defaults = DefaultTestCertificates();
        // Certificate and key fall back separately, so a test that passes its own certificate must
        // pass the matching key too.
        s.StartTls(certPem.empty() ? defaults.ServerCertPem : certPem,
                   keyPem.empty() ? defaults.ServerKeyPem : keyPem);
    });
}

FakeScript& FakeScript::ExpectHandshakeResponse() {
    return Do("expect the handshake response", [](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        // Checked first to give a clearer message when the client asks for TLS that the script did
        // not plan for.
        if (codec::IsSslRequest(payload)) s.Fail("a TLS request came, not the handshake response");
        auto response = codec::DecodeHandshakeResponse(payload);
        if (!response) s.Fail("not a handshake response: " + Printable(payload));
        s.ClientCapabilities() = response.Value.Capabilities;
    });
}

FakeScript& FakeScript::Login(FakeGreeting greeting) {
    // In the protocol's numbering the greeting is packet 0, the client's response 1 and the OK 2.
    return Greeting(std::move(greeting)).ExpectHandshakeResponse().SendOk();
}

FakeScript& FakeScript::ExpectPayload(std::string label) {
    return Do("expect " + label, [](FakeSession& s) { s.ReadPayload(); });
}

FakeScript& FakeScript::ExpectPayloadEq(std::string expected, std::string label) {
    return Do("expect " + label, [expected](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        if (payload != expected) s.Fail("expected " + Printable(expected) + ", got " + Printable(payload));
    });
}

FakeScript& FakeScript::ExpectCommand(std::optional<std::string> expected) {
    return Do("expect a command", [expected](FakeSession& s) {
        // Each command opens a new exchange numbered from 0, and the replies sent after it carry
        // on from there. Without a given expected value, whatever payload comes is accepted.
        s.Sequence() = 0;
        const std::string payload = s.ReadPayload();
        if (expected && payload != *expected) {
            s.Fail("expected " + Printable(*expected) + ", got " + Printable(payload));
        }
    });
}

FakeScript& FakeScript::ExpectQuery(std::string sql) { return ExpectCommand(codec::EncodeQuery(sql)); }

FakeScript& FakeScript::ExpectPing() { return ExpectCommand(codec::EncodePing()); }

FakeScript& FakeScript::ExpectQuit() { return ExpectCommand(codec::EncodeQuit()); }

FakeScript& FakeScript::ExpectLocalFileData() {
    return Do("expect local file data", [](FakeSession& s) {
        // Each packet is recorded by ReadPayload; the last one is empty.
        while (!s.ReadPayload().empty()) {
        }
    });
}

FakeScript& FakeScript::ExpectEnd() {
    return Do("expect the client to close", [](FakeSession& s) {
        const std::string rest = s.ReadToEnd();
        if (!rest.empty()) s.Fail("the client sent " + Printable(rest));
    });
}

FakeScript& FakeScript::Send(std::string payload) {
    return Do("send a packet", [payload](FakeSession& s) { s.WritePayload(payload); });
}

FakeScript& FakeScript::SendRaw(std::string bytes) {
    return Do("send bytes", [bytes](FakeSession& s) { s.Write(bytes); });
}

FakeScript& FakeScript::SendOk(codec::OkPacket ok) {
    return Do("send OK", [ok](FakeSession& s) { s.WritePayload(codec::EncodeOk(ok)); });
}

FakeScript& FakeScript::SendErr(std::uint16_t number, std::string state, std::string message) {
    codec::ServerError error;
    error.Number = number;
    // An empty state leaves the field at its default instead of setting it to an empty string.
    if (!state.empty()) error.SqlState = state;
    error.Message = std::move(message);
    return Do("send ERR", [error](FakeSession& s) { s.WritePayload(codec::EncodeErr(error)); });
}

namespace {

// Clients that set CLIENT_DEPRECATE_EOF get an OK packet under the EOF header, others a classic
// EOF packet. The choice rests on the capabilities stored by an earlier handshake step; without
// one they are 0 and the classic form is sent.
void WriteEndOfRows(FakeSession& s, std::uint16_t status) {
    if (s.ClientCapabilities() & codec::CLIENT_DEPRECATE_EOF) {
        codec::OkPacket ok;
        ok.Header = codec::EofHeader;
        ok.StatusFlags = status;
        s.WritePayload(codec::EncodeOk(ok));
    } else {
        s.WritePayload(codec::EncodeEof(codec::EofPacket{0, status}));
    }
}

void WriteColumns(FakeSession& s, const std::vector<codec::ColumnDefinition>& columns) {
    s.WritePayload(codec::EncodeColumnCount(columns.size()));
    for (const auto& column : columns) s.WritePayload(codec::EncodeColumnDefinition(column));
    // Only the classic form separates the definitions from the rows. Two columns and three rows
    // make 1 + 2 + 1 + 3 + 1 = 8 packets in that form, and 7 with CLIENT_DEPRECATE_EOF.
    if (!(s.ClientCapabilities() & codec::CLIENT_DEPRECATE_EOF)) {
        s.WritePayload(codec::EncodeEof(codec::EofPacket{0, codec::SERVER_STATUS_AUTOCOMMIT}));
    }
}

}  // namespace

FakeScript& FakeScript::SendColumns(std::vector<codec::ColumnDefinition> columns) {
    return Do("send column definitions", [columns](FakeSession& s) { WriteColumns(s, columns); });
}

FakeScript& FakeScript::SendRow(codec::TextRow row) {
    return Do("send a row", [row](FakeSession& s) { s.WritePayload(codec::EncodeTextRow(row)); });
}

FakeScript& FakeScript::SendEndOfRows(std::uint16_t status) {
    return Do("send the end of rows", [status](FakeSession& s) { WriteEndOfRows(s, status); });
}

FakeScript& FakeScript::SendResultSet(std::vector<codec::ColumnDefinition> columns, std::vector<codec::TextRow> rows,
                                      std::uint16_t status) {
    return Do("send a result set", [columns, rows, status](FakeSession& s) {
        WriteColumns(s, columns);
        for (const auto& row : rows) s.WritePayload(codec::EncodeTextRow(row));
        WriteEndOfRows(s, status);
    });
}

FakeScript& FakeScript::Delay(std::chrono::milliseconds delay) {
    return Do("wait", [delay](FakeSession& s) { s.Sleep(delay); });
}

FakeScript& FakeScript::Close() {
    return Do("close", [](FakeSession& s) { s.CloseSocket(); });
}

FakeScript& FakeScript::Reset() {
    return Do("reset", [](FakeSession& s) { s.ResetSocket(); });
}

}  // namespace testsupport
