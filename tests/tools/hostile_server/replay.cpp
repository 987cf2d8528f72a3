#include "tools/hostile_server/replay.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <iostream>
#include <memory>

#include "tools/hostile_server/frame_header.h"

namespace hostile {

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kClientLimit = 15s;  // for one packet of the client, or its close

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Plan& plan)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), plan_(plan) {}

    void Start() {
        std::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        Next();
    }

private:
    void Next() {
        if (step_ == plan_.Items.size()) return WaitForClose();
        const Item& item = plan_.Items[step_++];
        switch (item.What) {
            case Item::Send: return Send(item.Bytes, 0);
            case Item::Expect: return Expect();
            case Item::Silence: return WaitForClose();
            case Item::Close: return Finish();
        }
    }

    void Send(const std::string& bytes, std::size_t from) {
        if (from >= bytes.size()) return Next();
        const std::size_t count = plan_.OneByteWrites ? 1 : bytes.size() - from;
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(bytes.data() + from, count),
                          [self, &bytes, from, count](std::error_code ec, std::size_t) {
                              if (ec) return self->Finish();
                              self->Send(bytes, from + count);
                          });
    }

    void Arm() {
        timer_.expires_after(kClientLimit);
        auto self = shared_from_this();
        timer_.async_wait([self](std::error_code ec) {
            if (!ec) self->Finish();
        });
    }

    // One packet of the client: its header, then its payload.
    void Expect() {
        Arm();
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(header_), [self](std::error_code ec, std::size_t) {
            if (ec) return self->Finish();
            self->payload_.resize(PayloadLength(std::string_view(self->header_.data(), kHeaderSize)));
            asio::async_read(self->socket_, asio::buffer(self->payload_), [self](std::error_code rec, std::size_t) {
                self->timer_.cancel();
                if (rec) return self->Finish();
                self->Next();
            });
        });
    }

    void WaitForClose() {
        Arm();
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(drain_), [self](std::error_code ec, std::size_t) {
            if (ec) return self->Finish();
            self->timer_.cancel();
            self->WaitForClose();
        });
    }

    void Finish() {
        std::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    const Plan& plan_;
    std::size_t step_ = 0;
    std::array<char, kHeaderSize> header_{};
    std::string payload_;
    std::array<char, 4096> drain_{};
};

void Accept(tcp::acceptor& acceptor, const Plan& plan) {
    acceptor.async_accept([&acceptor, &plan](std::error_code ec, tcp::socket socket) {
        if (ec) return;
        std::make_shared<Session>(std::move(socket), plan)->Start();
        Accept(acceptor, plan);
    });
}

}  // namespace

int Replay(const Plan& plan) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::cout << acceptor.local_endpoint().port() << "\n" << plan.Description << std::endl;
    Accept(acceptor, plan);
    io.run_for(60s);
    return 0;
}

}  // namespace hostile
