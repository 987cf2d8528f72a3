// Properties of the authentication engine that hold whatever the server
// sends: shared by the fuzz target (fuzz/fuzz_auth_engine.cpp) and the
// seeded random test (tests/codec). They are judged the way an observer of
// the exchange judges it, from the settings and the bytes that went each way,
// never from the engine's own state:
// - the engine always ends: between two of the server's packets it takes at
//   most 16 steps, it needs at most four packets after the greeting (a
//   method switch, the full-authentication request, the public key, the
//   result), and after Done or Fail it asks for nothing more;
// - TLS as the settings ask: the SSL request first and the TLS handshake
//   right after it when they ask and the greeting offers it, never when they
//   do not ask; nothing goes out when they ask, the greeting does not offer
//   it and no fallback is allowed; nothing goes out after a greeting that
//   does not decode;
// - the password never shows: another password of the same length gives the
//   same steps, log lines and error; and it leaves in clear (found at the
//   same place of the same packet with either password) only where the
//   server asked for it and the settings allow it: mysql_clear_password with
//   allowCleartextPasswords, sha256_password inside TLS, and the full
//   authentication of caching_sha2_password inside TLS or over a local
//   socket.
// Header only: the fuzz targets use it without the test libraries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/settings.h"

namespace testsupport {

// One run of the engine as the observer saw it.
struct AuthExchange {
    std::vector<connstr::codec::AuthActionKind> Kinds;
    std::vector<std::string> Messages;  // log lines, then the error
    struct Sent {
        std::string Payload;
        bool ClearAllowed = false;  // the server asked for the password in clear here, and may have it
    };
    std::vector<Sent> Sent;
};

class AuthProperties {
public:
    // Called for each broken property with what broke and a detail.
    using Broken = std::function<void(std::string_view what, std::string_view detail)>;

    static constexpr int kMaxStepsBetweenReads = 16;
    static constexpr std::size_t kMaxPacketsAfterGreeting = 4;

    explicit AuthProperties(Broken broken) : broken_(std::move(broken)) {}

    bool Check(bool holds, std::string_view what, std::string_view detail = {}) const {
        if (!holds) broken_(what, detail);
        return holds;
    }

    // The engine over `server` (the greeting, then the packets handed over
    // one per read) with the settings' password, then with another of the
    // same length; every property above. Gives the run with the settings'
    // password.
    AuthExchange Exchange(const connstr::ConnectionSettings& settings, connstr::codec::TransportFacts transport,
                          const std::vector<std::string_view>& server) const {
        const AuthExchange exchange = Drive(settings, transport, server);
        connstr::ConnectionSettings otherSettings = settings;
        std::string& other = otherSettings.Password;
        for (char& c : other) c = c == 'x' ? 'y' : 'x';
        const AuthExchange otherExchange = Drive(otherSettings, transport, server);

        // The one fork a password may take: an old server (no
        // CLIENT_SECURE_CONNECTION) takes the answer as string<NUL>, and
        // whether the scrambled answer holds a zero byte depends on the
        // password.
        const auto zeroInAnswer = [](const AuthExchange& e) {
            return !e.Messages.empty() && e.Messages.back() == "the authentication answer holds a zero byte";
        };
        if (zeroInAnswer(exchange) || zeroInAnswer(otherExchange)) return exchange;
        if (!Check(exchange.Kinds == otherExchange.Kinds && exchange.Messages == otherExchange.Messages,
                   "the password changes the engine's steps, a log line or the error",
                   Describe(exchange) + "\n  with another password: " + Describe(otherExchange))) {
            return exchange;
        }

        const std::string& password = settings.Password;
        if (password.size() < 4) return exchange;  // too short to tell from chance
        for (std::size_t i = 0; i < exchange.Sent.size(); ++i) {
            const std::string& mine = exchange.Sent[i].Payload;
            const std::string& theirs = otherExchange.Sent[i].Payload;
            for (std::size_t at = mine.find(password); at != std::string::npos; at = mine.find(password, at + 1)) {
                if (theirs.compare(at, other.size(), other) != 0) continue;
                Check(exchange.Sent[i].ClearAllowed, "the password leaves in clear",
                      "packet " + std::to_string(i) + " of " + Describe(exchange));
            }
        }
        return exchange;
    }

    // One run: the engine's actions, each packet it wrote marked with whether
    // the password may be in it; checks the ending and TLS.
    AuthExchange Drive(const connstr::ConnectionSettings& settings, connstr::codec::TransportFacts transport,
                       const std::vector<std::string_view>& server) const {
        using connstr::codec::AuthActionKind;
        AuthExchange exchange;
        if (server.empty()) return exchange;
        Wire wire(settings, transport, server[0]);
        connstr::codec::AuthEngine engine(settings, transport);
        connstr::codec::AuthAction action = engine.Start(server[0]);
        std::size_t next = 1;
        int steps = 0;
        for (;;) {
            exchange.Kinds.push_back(action.Kind);
            if (!Check(++steps <= kMaxStepsBetweenReads, "the engine does not come to a read or an end")) {
                return exchange;
            }
            switch (action.Kind) {
                case AuthActionKind::Send:
                    if (!Check(wire.MaySend(), "a packet goes out after a greeting that forbids it", wire.Why())) {
                        return exchange;
                    }
                    exchange.Sent.push_back({action.Payload, wire.ClearAllowed()});
                    Check(wire.Sent(action.Payload), "TLS requested otherwise than the settings and the greeting say",
                          Describe(exchange));
                    action = engine.Resume();
                    break;
                case AuthActionKind::StartTls:
                    Check(settings.TlsSettings.has_value(), "TLS started without being asked for");
                    Check(wire.StartTls(), "TLS started other than right after the SSL request");
                    action = engine.Resume();
                    break;
                case AuthActionKind::Log:
                    exchange.Messages.push_back(action.Message);
                    action = engine.Resume();
                    break;
                case AuthActionKind::Read:
                    if (next == server.size()) return exchange;
                    Check(next <= kMaxPacketsAfterGreeting, "the engine reads past the longest exchange",
                          Describe(exchange));
                    wire.Received(server[next]);
                    action = engine.Resume(server[next++]);
                    steps = 0;
                    break;
                case AuthActionKind::Done:
                case AuthActionKind::Fail:
                    if (action.Kind == AuthActionKind::Fail) {
                        Check(!action.Error.Message.empty(), "a failure without a message");
                        exchange.Messages.push_back(action.Error.Message);
                    }
                    Check(engine.Resume().Kind == action.Kind, "the engine goes on after Done or Fail");
                    Check(engine.Resume(std::string_view()).Kind == action.Kind,
                          "the engine takes a packet after Done or Fail");
                    return exchange;
            }
        }
    }

    static std::string Describe(const AuthExchange& exchange) {
        std::string out;
        for (connstr::codec::AuthActionKind kind : exchange.Kinds) out += std::to_string(static_cast<int>(kind)) + " ";
        for (const std::string& message : exchange.Messages) out += "\n    " + message;
        return out;
    }

private:
    // What the exchange has shown so far: the method the server asked for
    // last (the greeting's, then a switch request's), its last packet, and
    // whether the client asked for TLS and started it.
    class Wire {
    public:
        Wire(const connstr::ConnectionSettings& settings, connstr::codec::TransportFacts transport,
             std::string_view greeting)
            : settings_(settings), transport_(transport) {
            const auto decoded = connstr::codec::DecodeGreeting(greeting);
            decoded_ = decoded.ok();
            method_ = decoded.Value.AuthMethod;
            offered_ = (decoded.Value.Capabilities & connstr::codec::CLIENT_SSL) != 0;
        }

        // Whether anything may go out at all.
        bool MaySend() const {
            if (!decoded_) return false;
            return !(settings_.TlsSettings && !offered_ && !settings_.allowFallbackToPlaintext);
        }
        std::string Why() const {
            return decoded_ ? "TLS asked for, not offered, no fallback allowed" : "the greeting does not decode";
        }

        // Whether the password may go out in clear in the next packet.
        bool ClearAllowed() const {
            switch (last_) {
                case Last::Greeting:
                case Last::Switch:
                    return (method_ == "mysql_clear_password" && settings_.allowCleartextPasswords) ||
                           (method_ == "sha256_password" && encrypted_);
                case Last::FullAuthentication:
                    return method_ == "caching_sha2_password" && (encrypted_ || transport_.UnixSocket);
                case Last::Other: break;
            }
            return false;
        }

        // A packet went out; false when the first one is the SSL request
        // (32 bytes, CLIENT_SSL set) though the settings do not ask for TLS
        // or the greeting does not offer it, or is not though they do and it
        // does.
        bool Sent(std::string_view payload) {
            const bool first = sent_++ == 0;
            const auto request = connstr::codec::DecodeSslRequest(payload);
            sslRequestLast_ = first && request.ok() && (request.Value.Capabilities & connstr::codec::CLIENT_SSL) != 0;
            return !first || sslRequestLast_ == (settings_.TlsSettings && offered_);
        }

        bool StartTls() {
            const bool right = sslRequestLast_;
            encrypted_ = encrypted_ || right;
            return right;
        }

        void Received(std::string_view payload) {
            using namespace connstr::codec;
            sslRequestLast_ = false;
            if (IsOldAuthSwitch(payload)) {
                method_ = "mysql_old_password";
                last_ = Last::Switch;
            } else if (const auto request = DecodeAuthSwitch(payload); request.ok()) {
                method_ = request.Value.Method;
                last_ = Last::Switch;
            } else if (const auto more = DecodeAuthMoreData(payload); more.ok() && more.Value == "\x04") {
                last_ = Last::FullAuthentication;
            } else {
                last_ = Last::Other;
            }
        }

    private:
        enum class Last { Greeting, Switch, FullAuthentication, Other };

        const connstr::ConnectionSettings& settings_;
        connstr::codec::TransportFacts transport_;
        bool decoded_ = false;
        bool offered_ = false;
        std::string method_;
        Last last_ = Last::Greeting;
        std::size_t sent_ = 0;
        bool sslRequestLast_ = false;
        bool encrypted_ = false;
    };

    Broken broken_;
};

}  // namespace testsupport
