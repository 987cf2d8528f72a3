// idxcheck interrupted by SIGINT, SIGTERM or SIGHUP while it waits for the
// snapshot's reply from the throwaway server of each flavour. A relay
// between the two holds the server's reply (the server has sent it all: it
// waits for the next command), so that the signal finds the program
// blocked. The program must die of the signal within a second, print
// nothing and change no file, and the server must count no aborted client:
// the program read what it could of the reply and said goodbye with the
// quit command.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/files_and_times.h"
#include "support/program_work_dir.h"
#include "support/run_program.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A TCP relay for one connection, on 127.0.0.1: what the client sends goes
// to the server at once; what the server sends goes to the client until the
// client's bytes hold the trigger text, and from then on it is held (read
// from the server, not passed on) until Release(). When the client closes,
// the relay passes on what came before, closes its side towards the server
// and waits for the server to close.
class HoldingRelay {
public:
    HoldingRelay(int upstreamPort, std::string trigger) : trigger_(std::move(trigger)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "the relay cannot listen";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, upstreamPort] { Serve(upstreamPort); });
    }
    ~HoldingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    int Port() const { return port_; }
    // Bytes of the server held so far.
    std::size_t Held() const { return held_; }
    // Passes the held bytes on, and every byte after them.
    void Release() { release_ = true; }
    // The relay has finished: the client and then the server closed.
    bool Done() const { return done_; }
    // Everything the client sent (read once Done()).
    const std::string& FromClient() const { return fromClient_; }

private:
    static bool SendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void Serve(int upstreamPort) {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&waiting, 1, 50) == 0) {}
        if (stop_) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        bool holding = false;
        bool clientOpen = true;
        std::string heldBytes;
        char buffer[1 << 16];
        const auto give = [&](std::string_view bytes) {
            if (clientOpen) SendAll(client, bytes);
        };
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            if (holding && release_) {
                holding = false;
                give(heldBytes);
                heldBytes.clear();
            }
            pollfd fds[2] = {{server, POLLIN, 0}, {clientOpen ? client : -1, POLLIN, 0}};
            if (::poll(fds, 2, 10) < 0) break;
            if (fds[1].revents != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    // The client is gone: the server hears the end after
                    // what came before it.
                    clientOpen = false;
                    ::shutdown(server, SHUT_WR);
                    until = std::chrono::steady_clock::now() + 5s;
                } else {
                    fromClient_.append(buffer, static_cast<std::size_t>(n));
                    if (!holding && !release_ && fromClient_.find(trigger_) != std::string::npos) holding = true;
                    SendAll(server, std::string_view(buffer, static_cast<std::size_t>(n)));
                }
            }
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) break;  // the server closed
                if (holding) {
                    heldBytes.append(buffer, static_cast<std::size_t>(n));
                    held_ = heldBytes.size();
                } else {
                    give(std::string_view(buffer, static_cast<std::size_t>(n)));
                }
            }
        }
        if (clientOpen) ::close(client);
        ::close(server);
        done_ = true;
    }

    std::string trigger_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> held_{0};
    std::string fromClient_;
};

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

// The server's global status value of `name`, as text.
std::string GlobalStatus(const std::string& name) {
    const auto r = testsupport::RunAdminSql("SHOW GLOBAL STATUS LIKE '" + name + "'");
    EXPECT_TRUE(r.Ok()) << r.Output;
    const std::size_t tab = r.Output.find('\t');
    return tab == std::string::npos ? r.Output : r.Output.substr(tab + 1);
}

// Waits until the server holds no session of `user` (its disconnects are
// counted by then), for at most ten seconds.
bool NoSessionOf(const std::string& user) {
    for (int i = 0; i < 200; ++i) {
        const auto r =
            testsupport::RunAdminSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'");
        if (r.Ok() && r.Output == "0\n") return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class Interrupt : public ::testing::Test, protected testsupport::ProgramWorkDir {
protected:
    void SetUp() override {
        IDX_REQUIRE_TEST_SERVER();
        const auto loaded =
            testsupport::RunAdminSql(ReadAll(fs::path(IDX_SOURCE_DIR) / "scripts" / "sample-schema.sql"));
        ASSERT_TRUE(loaded.Ok()) << loaded.Output;
    }
};

TEST_F(Interrupt, WhileTheReplyIsHeldTheRunDiesOfTheSignalAndTheServerCountsNoAbortedClient) {
    const auto& server = testsupport::GetTestServer();
    struct Case {
        const char* Name;
        int Signal;
        const char* Command;
        bool ReleaseAfterTheSignal;  // the reply comes on while the program ends
    };
    const Case cases[] = {
        {"export, SIGINT", SIGINT, "export", false},
        {"check, SIGTERM", SIGTERM, "check", false},
        {"export, SIGHUP, the reply passed on after the signal", SIGHUP, "export", true},
        {"check, SIGINT, the reply passed on after the signal", SIGINT, "check", true},
    };
    testsupport::WriteFileBytes(Path("index.yml"), "TABLE_INDEX:\n  t_user:\n    uk_email: email\n");
    testsupport::SetModified(Path("index.yml"), testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HoldingRelay relay(server.Port, "INFORMATION_SCHEMA.STATISTICS");
        std::string dsn =
            testsupport::TestDsn(server, testsupport::TestRole::Admin, testsupport::TestTransport::Tcp, "qan_fat");
        const std::string direct = "(" + server.TcpAddress() + ")";
        ASSERT_NE(dsn.find(direct), std::string::npos) << dsn;
        dsn.replace(dsn.find(direct), direct.size(), "(127.0.0.1:" + std::to_string(relay.Port()) + ")");
        UseDsn(dsn);
        const auto before = testsupport::Listing(Dir());
        ASSERT_TRUE(NoSessionOf(server.Admin.User));
        const std::string aborted = GlobalStatus("Aborted_clients");

        const testsupport::StartedProgram started = testsupport::StartProgram(IDX_BINARY_PATH, {c.Command}, Dir());
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (relay.Held() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_GT(relay.Held(), 0u) << "the server's reply never came";
        std::this_thread::sleep_for(100ms);  // the rest of the reply, into the relay
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(started.Pid, c.Signal);
        if (c.ReleaseAfterTheSignal) {
            std::this_thread::sleep_for(30ms);
            relay.Release();
        }
        const testsupport::ProgramRun run = testsupport::WaitProgram(started);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
        EXPECT_EQ(run.Signal, c.Signal);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(testsupport::Listing(Dir()), before);

        ASSERT_TRUE(NoSessionOf(server.Admin.User));
        EXPECT_EQ(GlobalStatus("Aborted_clients"), aborted);
        for (int i = 0; i < 500 && !relay.Done(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(relay.Done());
        const std::string quit("\x01\x00\x00\x00\x01", 5);
        EXPECT_TRUE(relay.FromClient().ends_with(quit)) << "the program's last packet was not the quit";
    }
}

}  // namespace

#endif  // _WIN32
