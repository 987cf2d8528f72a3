#include "tools/hostile_server/relay.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "util/connstr/codec/handshake_packets.h"

namespace hostile {

void Relay::Start() {
    Pump(client_, server_, false);
    Pump(server_, client_, true);
}

void Relay::Pump(Side& from, Side& to, bool fromServer) {
    OnStream(from, [&](auto& stream) {
        asio::async_read(stream, asio::buffer(from.Head),
                         [this, &from, &to, fromServer](std::error_code ec, std::size_t) {
                             if (ec) return Stop(ec);
                             from.Body.resize(PayloadLength(std::string_view(from.Head.data(), kHeaderSize)));
                             OnStream(from, [&](auto& stream2) {
                                 asio::async_read(stream2, asio::buffer(from.Body),
                                                  [this, &from, &to, fromServer](std::error_code rec, std::size_t) {
                                                      if (rec) return Stop(rec);
                                                      Forward(from, to, fromServer);
                                                  });
                             });
                         });
    });
}

void Relay::Forward(Side& from, Side& to, bool fromServer) {
    const unsigned sequence = static_cast<unsigned char>(from.Head[3]);
    packets_.push_back(Recorded{fromServer ? 'S' : 'C', sequence, from.Body});
    // The client's TLS request: 32 bytes with CLIENT_SSL, its second packet.
    const bool switching =
        !fromServer && tlsFiles_ && !switched_ && sequence == 1 && connstr::codec::IsSslRequest(from.Body);
    auto bytes = std::make_shared<std::string>(std::string(from.Head.data(), kHeaderSize) + from.Body);
    OnStream(to, [&](auto& stream) {
        asio::async_write(stream, asio::buffer(*bytes),
                          [this, bytes, &from, &to, fromServer, switching](std::error_code ec, std::size_t) {
                              if (ec) return Stop(ec);
                              if (switching) return SwitchToTls();
                              Pump(from, to, fromServer);
                          });
    });
}

// The upstream says nothing until its TLS handshake: its pending read is
// cancelled, both handshakes run, then both pumps go on over TLS.
void Relay::SwitchToTls() {
    switched_ = true;
    std::error_code ignored;
    server_.Plain.cancel(ignored);
    serverContext_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    serverContext_->use_certificate_chain_file(tlsFiles_->Cert);
    serverContext_->use_private_key_file(tlsFiles_->Key, asio::ssl::context::pem);
    clientContext_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    clientContext_->set_verify_mode(asio::ssl::verify_none);
    client_.Tls = std::make_unique<asio::ssl::stream<Socket&>>(client_.Plain, *serverContext_);
    server_.Tls = std::make_unique<asio::ssl::stream<Socket&>>(server_.Plain, *clientContext_);
    packets_.push_back(Recorded{'T', 0, {}});
    auto pending = std::make_shared<int>(2);
    auto done = [this, pending](std::error_code ec) {
        if (ec) return Stop(ec);
        if (--*pending == 0) Start();
    };
    server_.Tls->async_handshake(asio::ssl::stream_base::client, done);
    client_.Tls->async_handshake(asio::ssl::stream_base::server, done);
}

void Relay::Stop(std::error_code ec) {
    // The upstream's read cancelled for the switch to TLS is no end.
    if (ec == asio::error::operation_aborted && switched_ && !stopped_) return;
    stopped_ = true;
    std::error_code ignored;
    client_.Plain.close(ignored);
    server_.Plain.close(ignored);
    io_.stop();
}

}  // namespace hostile
