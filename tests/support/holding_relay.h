// A TCP relay that holds a real server's reply, so that a program under test
// waits as for a server that stalls while what it sends (the quit command)
// still reaches the server. POSIX sockets: Linux tests only.
#pragma once

#ifndef _WIN32

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace testsupport {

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
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until;) {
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
                    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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

}  // namespace testsupport

#endif  // _WIN32
