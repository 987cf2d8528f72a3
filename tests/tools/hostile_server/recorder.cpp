#include "tools/hostile_server/recorder.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "tools/hostile_server/relay.h"

namespace hostile {

int Record(const std::vector<std::string>& args) {
    using asio::ip::tcp;
    std::size_t at = 0;
    std::optional<Relay::TlsFiles> tls;
    if (args.size() == 5 && args[0] == "--tls") {
        tls = Relay::TlsFiles{args[1], args[2]};
        at = 3;
    } else if (args.size() != 2) {
        throw std::invalid_argument("record takes [--tls CERT KEY] UPSTREAM OUT_FILE");
    }
    const std::string& upstream = args[at];
    const std::string& outPath = args[at + 1];
    asio::io_context io;
    std::optional<Socket> client;
    Socket server(io);
    if (upstream.rfind("unix:", 0) == 0) {
        const std::string path = outPath + ".sock";
        std::remove(path.c_str());
        asio::local::stream_protocol::acceptor acceptor(io, asio::local::stream_protocol::endpoint(path));
        std::cout << path << std::endl;
        client.emplace(acceptor.accept());
        asio::local::stream_protocol::socket up(io);
        up.connect(asio::local::stream_protocol::endpoint(upstream.substr(5)));
        server = Socket(std::move(up));
        std::remove(path.c_str());
    } else {
        const auto colon = upstream.rfind(':');
        if (colon == std::string::npos) throw std::invalid_argument("UPSTREAM is HOST:PORT or unix:PATH");
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        std::cout << acceptor.local_endpoint().port() << std::endl;
        tcp::socket accepted = acceptor.accept();
        tcp::socket up(io);
        tcp::resolver resolver(io);
        asio::connect(up, resolver.resolve(upstream.substr(0, colon), upstream.substr(colon + 1)));
        accepted.set_option(tcp::no_delay(true));
        up.set_option(tcp::no_delay(true));
        client.emplace(std::move(accepted));
        server = Socket(std::move(up));
    }
    Relay relay(io, std::move(*client), std::move(server), tls);
    relay.Start();
    io.run();
    return WriteRecording(outPath, relay.Packets()) ? 0 : 1;
}

}  // namespace hostile
