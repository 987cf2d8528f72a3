// The relay between idxcheck and a real server: passes each packet on as it
// came and writes it down, and with TLS files ends TLS on both sides itself
// (as the server towards the client, as a client that checks nothing
// towards the upstream), so that the packets inside TLS are written down too.
#pragma once

#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/hostile_server/frame_header.h"
#include "tools/hostile_server/recording.h"

namespace hostile {

using Socket = asio::generic::stream_protocol::socket;

// Relays packet by packet (never reading past a packet, so that the bytes of
// a TLS handshake stay on the socket for TLS), until either side closes;
// then stops the io_context.
class Relay {
public:
    struct TlsFiles {
        std::string Cert;
        std::string Key;
    };

    Relay(asio::io_context& io, Socket client, Socket server, std::optional<TlsFiles> tls)
        : io_(io), client_(std::move(client)), server_(std::move(server)), tlsFiles_(std::move(tls)) {}

    void Start();

    const std::vector<Recorded>& Packets() const { return packets_; }

private:
    // One side of the relay: its socket, TLS over it once both sides switched.
    struct Side {
        explicit Side(Socket socket) : Plain(std::move(socket)) {}
        Socket Plain;
        std::unique_ptr<asio::ssl::stream<Socket&>> Tls;
        std::array<char, kHeaderSize> Head{};
        std::string Body;
    };

    template <class Operation>
    void OnStream(Side& side, Operation operation) {
        if (side.Tls) {
            operation(*side.Tls);
        } else {
            operation(side.Plain);
        }
    }

    void Pump(Side& from, Side& to, bool fromServer);
    void Forward(Side& from, Side& to, bool fromServer);
    void SwitchToTls();
    void Stop(std::error_code ec);

    asio::io_context& io_;
    Side client_;
    Side server_;
    std::optional<TlsFiles> tlsFiles_;
    std::unique_ptr<asio::ssl::context> serverContext_;
    std::unique_ptr<asio::ssl::context> clientContext_;
    bool switched_ = false;
    bool stopped_ = false;
    std::vector<Recorded> packets_;
};

}  // namespace hostile
