// The hostile server of scripts/hostile-server.sh: records a real exchange
// between idxcheck and a MySQL server through a relay, then plays the
// server's side of it back with one mutation per case. The recorder also
// makes the captures of tests/connection/captures (scripts/capture-auth.sh).
//
//   idx_hostile_server record [--tls CERT KEY] UPSTREAM OUT_FILE
//       UPSTREAM is HOST:PORT, or unix:PATH for a local socket. Listens on
//       127.0.0.1 (on the local socket OUT_FILE.sock for a local upstream),
//       prints its port (or the socket's path) as the first line of
//       standard output, relays one connection to the upstream server and
//       writes the exchange to OUT_FILE when either side closes. With
//       --tls, the client's TLS request is passed on and the relay then ends
//       TLS on both sides itself (as the server towards the client, with the
//       certificate CERT and its key KEY; as a client that checks nothing
//       towards the upstream), so that the packets inside TLS are recorded
//       as well.
//   idx_hostile_server replay RECORDING SEED CASE
//       listens on 127.0.0.1, prints its port, then a line describing the
//       mutation of this case, and serves every connection with the mutated
//       server side until the client closes it; ends after 60 s at most.
//   idx_hostile_server unmutated RECORDING whole|bytes
//       the same with the recording as it is ("no change"), each packet in
//       one write or every byte in a write of its own: the runs that must
//       succeed, so that a replay that breaks every connection shows.
//
// A recording holds one packet per line, in the order they came: "S" for a
// packet of the server or "C" for one of the client, its sequence id in
// decimal, and its payload in hex ("S 2 0103"); a line "TLS" where both
// sides switched to TLS; lines starting with "#" are comments. Replaying
// sends the server's packets and waits for one packet of the client
// wherever the recording has one; what the client sends is not looked at.
// The mutation of a case follows from SEED and CASE alone.
#include <asio/connect.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex.h"

namespace {

using asio::ip::tcp;
using testsupport::Hex;
using testsupport::ToHex;
using namespace std::chrono_literals;

constexpr std::size_t kHeaderSize = 4;

// ---- recordings ----

struct Packet {
    bool FromServer = true;
    std::string Bytes;  // header and payload
};

std::size_t PayloadLength(const std::string& bytes) {
    return static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 16;
}

std::string Header(std::size_t length, unsigned sequence) {
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(sequence & 0xFF)};
}

std::vector<Packet> LoadRecording(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "TLS") throw std::runtime_error(path + ": an exchange that switched to TLS cannot be replayed");
        std::istringstream fields(line);
        std::string who;
        unsigned sequence = 0;
        std::string payload;
        if (!(fields >> who >> sequence) || (who != "S" && who != "C") || sequence > 255) {
            throw std::runtime_error(path + ": not a packet line: " + line);
        }
        fields >> payload;
        const std::string bytes = Hex(payload);
        packets.push_back(Packet{who == "S", Header(bytes.size(), sequence) + bytes});
    }
    return packets;
}

// ---- record ----

using Socket = asio::generic::stream_protocol::socket;

// One side of the relay: its socket, TLS over it once both sides switched.
struct Side {
    explicit Side(Socket socket) : Plain(std::move(socket)) {}
    Socket Plain;
    std::unique_ptr<asio::ssl::stream<Socket&>> Tls;
    std::array<char, kHeaderSize> Head{};
    std::string Body;
};

// What the relay wrote down: a packet, or the switch to TLS.
struct Recorded {
    char Who = 'S';  // 'S', 'C' or 'T' (TLS from here on)
    unsigned Sequence = 0;
    std::string Payload;
};

// Relays packet by packet (never reading past a packet, so that the bytes of
// a TLS handshake stay on the socket for TLS).
class Relay {
public:
    struct TlsFiles {
        std::string Cert;
        std::string Key;
    };

    Relay(asio::io_context& io, Socket client, Socket server, std::optional<TlsFiles> tls)
        : io_(io), client_(std::move(client)), server_(std::move(server)), tlsFiles_(std::move(tls)) {}

    void Start() {
        Pump(client_, server_, false);
        Pump(server_, client_, true);
    }

    const std::vector<Recorded>& Packets() const { return packets_; }

private:
    template <class Operation>
    void OnStream(Side& side, Operation operation) {
        if (side.Tls) {
            operation(*side.Tls);
        } else {
            operation(side.Plain);
        }
    }

    void Pump(Side& from, Side& to, bool fromServer) {
        OnStream(from, [&](auto& stream) {
            asio::async_read(stream, asio::buffer(from.Head),
                             [this, &from, &to, fromServer](std::error_code ec, std::size_t) {
                                 if (ec) return Stop(ec);
                                 from.Body.resize(PayloadLength(std::string(from.Head.data(), kHeaderSize)));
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

    static bool IsTlsRequest(const Side& side) {
        // The first 32 bytes of a handshake response, CLIENT_SSL (0x800) set.
        return side.Body.size() == 32 && static_cast<unsigned char>(side.Head[3]) == 1 &&
               (static_cast<unsigned char>(side.Body[1]) & 0x08) != 0;
    }

    void Forward(Side& from, Side& to, bool fromServer) {
        const unsigned sequence = static_cast<unsigned char>(from.Head[3]);
        packets_.push_back(Recorded{fromServer ? 'S' : 'C', sequence, from.Body});
        const bool switching = !fromServer && tlsFiles_ && !switched_ && IsTlsRequest(from);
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
    void SwitchToTls() {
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

    void Stop(std::error_code ec) {
        // The upstream's read cancelled for the switch to TLS is no end.
        if (ec == asio::error::operation_aborted && switched_ && !stopped_) return;
        stopped_ = true;
        std::error_code ignored;
        client_.Plain.close(ignored);
        server_.Plain.close(ignored);
        io_.stop();
    }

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

int Record(const std::vector<std::string>& args) {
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
    std::ofstream out(outPath);
    out << "# idxcheck exchange: S server packet, C client packet, their sequence ids and payloads (hex);\n"
           "# TLS where both sides switched to TLS\n";
    for (const Recorded& packet : relay.Packets()) {
        if (packet.Who == 'T') {
            out << "TLS\n";
        } else {
            out << packet.Who << ' ' << packet.Sequence << ' ' << ToHex(packet.Payload) << "\n";
        }
    }
    return out ? 0 : 1;
}

// ---- mutations ----

// What the server does, in order.
struct Item {
    enum Kind { Send, Expect, Silence, Close } What = Send;
    std::string Bytes;  // Send
};

struct Plan {
    std::vector<Item> Items;
    bool OneByteWrites = false;
    std::string Description;
};

// The recording's server side as it is.
Plan Unmutated(const std::vector<Packet>& packets, bool oneByteWrites) {
    Plan plan;
    for (const Packet& p : packets) {
        plan.Items.push_back(p.FromServer ? Item{Item::Send, p.Bytes} : Item{Item::Expect, {}});
    }
    plan.OneByteWrites = oneByteWrites;
    plan.Description = oneByteWrites ? "no change; one-byte writes" : "no change";
    return plan;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::uint64_t caseNumber) : rng_(seed * 1'000'003u + caseNumber) {}

    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    Plan Make(const std::vector<Packet>& packets) {
        Plan plan = Unmutated(packets, false);
        plan.Description.clear();
        static const std::vector<std::pair<std::string, std::function<void(Mutator&, Plan&)>>> kInds = {
            {"bit flips", &Mutator::FlipBits},
            {"truncation", &Mutator::Truncate},
            {"huge length", [](Mutator& m, Plan& p) { m.SetLength(p, 0xFFFFFF); }},
            {"zero length", [](Mutator& m, Plan& p) { m.SetLength(p, 0); }},
            {"length off by a few", [](Mutator& m, Plan& p) { m.SetLength(p, -1); }},
            {"length field inside a packet", &Mutator::InnerLength},
            {"wrong sequence id", &Mutator::WrongSequence},
            {"first byte replaced", &Mutator::FirstByte},
            {"bytes inserted", &Mutator::Insert},
            {"packet dropped", &Mutator::Drop},
            {"packet repeated", &Mutator::Repeat},
            {"silence", &Mutator::Silence},
            {"one-byte writes only", [](Mutator&, Plan& p) { p.Description = "no change"; }},
        };
        const auto& [name, mutate] = kInds[Below(kInds.size())];
        mutate(*this, plan);
        plan.Description = name + ": " + plan.Description;
        plan.OneByteWrites = name == "one-byte writes only" || Below(3) == 0;
        if (plan.OneByteWrites) plan.Description += "; one-byte writes";
        return plan;
    }

private:
    // A server packet (its index in the plan) that is still sent whole.
    std::size_t PickSent(const Plan& plan) {
        std::vector<std::size_t> sent;
        for (std::size_t i = 0; i < plan.Items.size(); ++i) {
            if (plan.Items[i].What == Item::Send && plan.Items[i].Bytes.size() >= kHeaderSize) sent.push_back(i);
        }
        return sent.empty() ? 0 : sent[Below(sent.size())];
    }

    static std::string Where(std::size_t item) { return "packet at step " + std::to_string(item); }

    static void FixLength(std::string& bytes) {
        const std::size_t length = bytes.size() - kHeaderSize;
        bytes[0] = static_cast<char>(length & 0xFF);
        bytes[1] = static_cast<char>((length >> 8) & 0xFF);
        bytes[2] = static_cast<char>((length >> 16) & 0xFF);
    }

    void FlipBits(Plan& plan) {
        const std::size_t flips = 1 + Below(3);
        for (std::size_t f = 0; f < flips; ++f) {
            const std::size_t i = PickSent(plan);
            std::string& bytes = plan.Items[i].Bytes;
            const std::size_t at = Below(bytes.size());
            const int bit = static_cast<int>(Below(8));
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            plan.Description +=
                (f ? ", " : "") + Where(i) + " byte " + std::to_string(at) + " bit " + std::to_string(bit);
        }
    }

    void Truncate(Plan& plan) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        const std::size_t keep = Below(bytes.size());
        bytes.resize(keep);
        plan.Items.resize(i + 1);
        plan.Items.push_back(Item{Item::Close, {}});
        plan.Description = Where(i) + " cut after " + std::to_string(keep) + " bytes, then closed";
    }

    // `length` < 0: the true length plus or minus up to 3.
    void SetLength(Plan& plan, long length) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        std::size_t value = length >= 0 ? static_cast<std::size_t>(length) : PayloadLength(bytes);
        if (length < 0) {
            const std::size_t delta = 1 + Below(3);
            value = Below(2) == 0 ? value + delta : (value > delta ? value - delta : 0);
        }
        bytes[0] = static_cast<char>(value & 0xFF);
        bytes[1] = static_cast<char>((value >> 8) & 0xFF);
        bytes[2] = static_cast<char>((value >> 16) & 0xFF);
        plan.Description = Where(i) + " announces " + std::to_string(value) + " bytes";
    }

    // A length prefix inside a packet read as a run of length-encoded
    // strings (rows, column definitions), set huge, to zero or to NULL.
    void InnerLength(Plan& plan) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::size_t i = PickSent(plan);
            std::string& bytes = plan.Items[i].Bytes;
            std::vector<std::size_t> prefixes;
            for (std::size_t at = kHeaderSize; at < bytes.size();) {
                const auto first = static_cast<unsigned char>(bytes[at]);
                if (first >= 0xFB) break;  // not a short length: stop the walk
                prefixes.push_back(at);
                at += 1 + first;
            }
            if (prefixes.empty()) continue;
            const std::size_t at = prefixes[Below(prefixes.size())];
            static const std::vector<std::string> kForms = {std::string("\xfe\xff\xff\xff\xff\xff\xff\xff\x7f", 9),
                                                            std::string("\xfd\xff\xff\xff", 4),
                                                            std::string("\xfc\xff\xff", 3),
                                                            std::string(1, '\0'),
                                                            std::string(1, '\xfb'),
                                                            std::string(1, '\xff')};
            const std::size_t form = Below(kForms.size());
            bytes.replace(at, 1, kForms[form]);
            FixLength(bytes);
            plan.Description =
                Where(i) + " length prefix at byte " + std::to_string(at) + " set to " + ToHex(kForms[form]);
            return;
        }
        plan.Description = "no length prefix found";
    }

    void WrongSequence(Plan& plan) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        const auto old = static_cast<unsigned char>(bytes[3]);
        const unsigned char value = Below(2) == 0 ? static_cast<unsigned char>(old + (Below(2) ? 1 : 255))
                                                  : static_cast<unsigned char>(Below(256));
        bytes[3] = static_cast<char>(value);
        plan.Description = Where(i) + " sequence id " + std::to_string(old) + " -> " + std::to_string(value);
    }

    // The byte that decides what a packet is: OK, EOF, ERR, local file
    // request, more data.
    void FirstByte(Plan& plan) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        static const unsigned char kChoices[] = {0x00, 0x01, 0xFB, 0xFE, 0xFF};
        const unsigned char value = kChoices[Below(sizeof kChoices)];
        if (bytes.size() == kHeaderSize) {
            bytes.push_back(static_cast<char>(value));
            FixLength(bytes);
        } else {
            bytes[kHeaderSize] = static_cast<char>(value);
        }
        plan.Description = Where(i) + " first byte " + ToHex(std::string(1, static_cast<char>(value)));
    }

    void Insert(Plan& plan) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        std::string noise;
        const std::size_t count = 1 + Below(8);
        for (std::size_t k = 0; k < count; ++k) noise.push_back(static_cast<char>(Below(256)));
        const std::size_t at = Below(bytes.size() + 1);
        bytes.insert(at, noise);
        plan.Description = Where(i) + " " + ToHex(noise) + " inserted at byte " + std::to_string(at);
    }

    void Drop(Plan& plan) {
        const std::size_t i = PickSent(plan);
        plan.Items.erase(plan.Items.begin() + static_cast<std::ptrdiff_t>(i));
        plan.Description = Where(i) + " left out";
    }

    void Repeat(Plan& plan) {
        const std::size_t i = PickSent(plan);
        plan.Items.insert(plan.Items.begin() + static_cast<std::ptrdiff_t>(i), plan.Items[i]);
        plan.Description = Where(i) + " sent twice";
    }

    // Part of a packet, then nothing: the client's read deadline must end it.
    void Silence(Plan& plan) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        const std::size_t keep = Below(bytes.size());
        bytes.resize(keep);
        plan.Items.resize(i + 1);
        plan.Items.push_back(Item{Item::Silence, {}});
        plan.Description = Where(i) + " cut after " + std::to_string(keep) + " bytes, then silence";
    }

    std::mt19937_64 rng_;
};

// ---- replay ----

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
            const std::size_t length = PayloadLength(std::string(self->header_.data(), kHeaderSize));
            self->payload_.resize(length);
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

int Replay(const Plan& plan) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::cout << acceptor.local_endpoint().port() << "\n" << plan.Description << std::endl;
    Accept(acceptor, plan);
    io.run_for(60s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "record") return Record({args.begin() + 1, args.end()});
        if (args.size() == 4 && args[0] == "replay") {
            return Replay(Mutator(std::stoull(args[2]), std::stoull(args[3])).Make(LoadRecording(args[1])));
        }
        if (args.size() == 3 && args[0] == "unmutated" && (args[2] == "whole" || args[2] == "bytes")) {
            return Replay(Unmutated(LoadRecording(args[1]), args[2] == "bytes"));
        }
    } catch (const std::exception& e) {
        std::cerr << "idx_hostile_server: " << e.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: idx_hostile_server record [--tls CERT KEY] UPSTREAM OUT_FILE | replay RECORDING SEED CASE"
                 " | unmutated RECORDING whole|bytes"
              << std::endl;
    return 2;
}
