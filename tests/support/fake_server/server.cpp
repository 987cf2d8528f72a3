/*
 * Plays the scripted connections on one background thread, while test threads add scripts and read
 * results under Mu. The constructor listens first and then starts the thread, which loops in
 * Serve: accept, copy the script with the same index, run its steps on a SocketSession. Accepting,
 * sleeping and the session's socket work go through Await, which makes an asynchronous operation
 * block until it completes, its deadline passes or the server stops. Once the thread runs, sockets
 * and timer belong to it, so the destructor posts its abort there instead of closing them itself.
 */
#include "support/fake_server/server.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/fake_server/session.h"

namespace testsupport {

// The listening socket and the thread that runs the scripts: it accepts one
// connection at a time and runs its script in a session, which does its
// socket work through this host.
struct FakeServer::Impl final : SessionHost {
    Kind ServerKind;
    // Declared before the acceptors, Timer and Parked: members are destroyed in reverse order, so
    // everything that uses Io goes before it.
    asio::io_context Io{1};
    asio::ip::tcp::acceptor TcpAcceptor{Io};
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    asio::local::stream_protocol::acceptor LocalAcceptor{Io};
#endif
    std::string SocketPath;
    std::string AddressText;
    asio::steady_timer Timer{Io};
    FakeSocket* Current = nullptr;  // the session's socket, for aborting
    std::atomic<bool> Stopping{false};
    std::thread Thread;

    // Guards the members below. Of those above, ServerKind and the two texts are set before the
    // thread starts and then only read, and Stopping is atomic.
    mutable std::mutex Mu;
    std::condition_variable Changed;
    std::deque<FakeScript> Scripts;
    std::size_t ScriptsDone = 0;
    std::size_t AcceptedCount = 0;
    std::vector<std::string> ProblemList;
    // One entry per accepted connection, scripted or not, so its size equals AcceptedCount.
    std::vector<std::vector<WirePacket>> Records;
    // Finished sessions are kept so that the client does not see its connection close just because
    // the script ran out.
    std::vector<std::unique_ptr<SocketSession>> Parked;

    // Makes a pending accept, wait or session operation complete with an error. It can run twice,
    // once posted by the destructor and once from Await, so errors from closing again are ignored.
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

    // Starts one operation and runs Io on this thread until its handler has been called. The
    // handler writes to locals of this function, so Await must not return while the operation is
    // still pending.
    std::pair<std::error_code, std::size_t> Await(const Operation& start,
                                                  std::optional<FakeClock::time_point> deadline) override {
        bool done = false;
        bool expired = false;
        std::error_code code;
        std::size_t bytes = 0;
        start([&](std::error_code ec, std::size_t n) {
            done = true;
            code = ec;
            bytes = n;
        });
        // An io_context that ran out of work stays stopped, and its run functions return 0 at once
        // until it is restarted.
        Io.restart();
        while (!done) {
            const std::size_t ran = deadline ? Io.run_one_until(*deadline) : Io.run_one();
            if (done) break;
            // A result of 0 means either that the deadline passed or that Io had no work; the
            // clock below tells them apart. A nonzero result without done means another handler
            // ran, such as the destructor's posted abort.
            if (ran == 0 || Stopping) {
                if (Stopping || (deadline && FakeClock::now() >= *deadline)) {
                    expired = true;
                    AbortAll();
                    Io.restart();
                    // Lets the aborted handler run while done, code and bytes still exist.
                    while (!done && Io.run_one() != 0) {}
                    break;
                }
                Io.restart();
            }
        }
        // Replaces the error left by the abort, so the caller sees a timeout. Stopping the server
        // gives the same code.
        if (expired) code = asio::error::timed_out;
        return {code, bytes};
    }

    // Has no deadline of its own; stopping the server cancels the timer and ends the wait early.
    void Sleep(std::chrono::milliseconds delay) override {
        Timer.expires_after(delay);
        Await([&](const Completion& complete) { Timer.async_wait([complete](std::error_code e) { complete(e, 0); }); },
              std::nullopt);
    }

    void Record(std::size_t connection, WirePacket packet) override {
        std::lock_guard lock(Mu);
        // In range because Serve adds the connection's entry before it creates the session.
        Records[connection].push_back(std::move(packet));
    }

    void Attach(FakeSocket& socket) override { Current = &socket; }

    void Release(FakeSocket& socket) override {
        // Compares first, so that releasing an older socket does not clear a newer one.
        if (Current == &socket) Current = nullptr;
    }

    void Note(std::string problem) {
        std::lock_guard lock(Mu);
        ProblemList.push_back(std::move(problem));
    }

    template <class Acceptor>
    std::optional<FakeSocket> AcceptOn(Acceptor& acceptor);
    std::optional<FakeSocket> Accept();
    void Serve();
};

// ---- accepting and running the scripts ----

template <class Acceptor>
std::optional<FakeSocket> FakeServer::Impl::AcceptOn(Acceptor& acceptor) {
    typename Acceptor::protocol_type::socket socket(Io);
    // No deadline: the server waits for a client as long as it takes, and only stopping or a
    // socket error ends the wait.
    auto [ec, n] = Await(
        [&](const Completion& complete) {
            acceptor.async_accept(socket, [complete](std::error_code e) { complete(e, 0); });
        },
        std::nullopt);
    if (ec) return std::nullopt;
    return FakeSocket(std::move(socket));
}

std::optional<FakeSocket> FakeServer::Impl::Accept() {
    if (ServerKind == Kind::Tcp) return AcceptOn(TcpAcceptor);
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    return AcceptOn(LocalAcceptor);
#else
    // Not reached for a running server, as the constructor throws for Kind::Unix on such a system.
    return std::nullopt;
#endif
}

void FakeServer::Impl::Serve() {
    while (!Stopping) {
        std::optional<FakeSocket> socket = Accept();
        // An accept that failed ends the thread, which is also the normal way out when the server
        // is destroyed.
        if (!socket || Stopping) return;

        std::size_t index = 0;
        std::vector<FakeScript::Step> steps;
        bool scripted = false;
        {
            std::lock_guard lock(Mu);
            // The number and the record are made under one lock, so a reader never sees a counted
            // connection without its entry. Scripts are matched by this index: the third
            // connection has index 2 and runs Scripts[2].
            index = AcceptedCount++;
            Records.emplace_back();
            if (index < Scripts.size()) {
                // A copy, so the steps run without holding Mu, which Record and Note need. Steps
                // must be added before the client connects, as later ones are not in the copy.
                steps = Scripts[index].Steps();
                scripted = true;
            }
        }
        if (!scripted) {
            Note("connection " + std::to_string(index) + ": no script for it");
            std::error_code ignored;
            socket->close(ignored);
            continue;
        }

        auto session = std::make_unique<SocketSession>(*this, std::move(*socket), index);
        for (std::size_t i = 0; i < steps.size() && !Stopping; ++i) {
            try {
                steps[i].Run(*session);
            } catch (const std::exception& e) {
                // Connections count from 0 and steps from 1. A failure in the second step of the
                // first Login begins "connection 0, step 2 (expect the handshake response): ".
                Note("connection " + std::to_string(index) + ", step " + std::to_string(i + 1) + " (" + steps[i].Label +
                     "): " + e.what());
                session->CloseSocket();
                break;
            }
        }
        session->Detach();
        std::lock_guard lock(Mu);
        Parked.push_back(std::move(session));
        // Counted after a failed step too, so WaitDone does not wait for a script that has given
        // up.
        ++ScriptsDone;
        Changed.notify_all();
    }
}

// ---- listening ----

FakeServer::FakeServer(Kind kind) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.ServerKind = kind;
    if (kind == Kind::Tcp) {
        // Port 0 lets the system pick a free one, which is read back below for AddressText.
        // Servers can thus run side by side.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        s.TcpAcceptor.open(endpoint.protocol());
        s.TcpAcceptor.bind(endpoint);
        s.TcpAcceptor.listen();
        s.AddressText = "127.0.0.1:" + std::to_string(s.TcpAcceptor.local_endpoint().port());
    } else {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
        // The counter keeps names apart within one process, even for two servers made at the same
        // clock reading.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
        s.SocketPath = (std::filesystem::temp_directory_path() /
                        ("idxfake-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".sock"))
                           .string();
        std::error_code ignored;
        // Binding fails if the path already exists, so a leftover file is removed first.
        std::filesystem::remove(s.SocketPath, ignored);
        s.LocalAcceptor = asio::local::stream_protocol::acceptor(s.Io, s.SocketPath);
        s.AddressText = s.SocketPath;
#else
        throw std::runtime_error("local sockets are not available here");
#endif
    }
    // Comes last: the socket already listens, so a client may connect as soon as the constructor
    // returns, and an exception above leaves no thread to join.
    s.Thread = std::thread([&s] { s.Serve(); });
}

bool FakeServer::LocalSocketsAvailable() {
#if defined(ASIO_HAS_LOCAL_SOCKETS)
    // Tries it by making a real server, since a system may compile local sockets and still refuse
    // them. The answer is found once and kept for the process.
    static const bool kAvailable = [] {
        try {
            FakeServer probe(Kind::Unix);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return kAvailable;
#else
    return false;
#endif
}

FakeServer::~FakeServer() {
    Impl& s = *impl_;
    // Set before the post, because Await looks at it after the posted handler has woken it. The
    // join must come before any member is destroyed, as the thread uses them all.
    s.Stopping = true;
    asio::post(s.Io, [&s] { s.AbortAll(); });
    s.Thread.join();
    if (!s.SocketPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(s.SocketPath, ignored);
    }
}

// ---- what the test sees ----

FakeScript& FakeServer::Script() {
    std::lock_guard lock(impl_->Mu);
    // A deque keeps references to its elements valid when more are appended, so an earlier script
    // can still be used after the next call.
    return impl_->Scripts.emplace_back();
}

std::string FakeServer::Network() const { return impl_->ServerKind == Kind::Tcp ? "tcp" : "unix"; }

std::string FakeServer::Address() const { return impl_->AddressText; }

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

bool FakeServer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->Mu);
    // Checked before waiting, so it returns true at once if all scripts are done or there are
    // none. False means the limit passed.
    return impl_->Changed.wait_for(lock, limit, [this] { return impl_->ScriptsDone >= impl_->Scripts.size(); });
}

std::vector<std::string> FakeServer::Problems() const {
    std::lock_guard lock(impl_->Mu);
    return impl_->ProblemList;
}

std::vector<ClientPacket> FakeServer::Received(std::size_t connection) const {
    std::vector<ClientPacket> received;
    // Conversation takes the lock and returns a copy, so payloads can be moved out of it. Locking
    // Mu here as well would deadlock.
    for (WirePacket& packet : Conversation(connection)) {
        if (!packet.FromServer)
            received.push_back(ClientPacket{packet.Sequence, std::move(packet.Payload), packet.OverTls});
    }
    return received;
}

std::vector<WirePacket> FakeServer::Conversation(std::size_t connection) const {
    std::lock_guard lock(impl_->Mu);
    // A connection not accepted yet gives an empty list, not an error.
    if (connection >= impl_->Records.size()) return {};
    return impl_->Records[connection];
}

std::size_t FakeServer::Accepted() const {
    std::lock_guard lock(impl_->Mu);
    return impl_->AcceptedCount;
}

}  // namespace testsupport
