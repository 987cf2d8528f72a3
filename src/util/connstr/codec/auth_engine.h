// The connection phase as a state machine without I/O: from the greeting to
// the end of authentication. It decides TLS, the handshake response and
// every step of the authentication methods, and tells the connection what to
// do next through actions; the connection does the reading, writing, TLS
// handshake and logging.
//
// Driving it (the loop beside the socket):
//
//   std::uint8_t sequence = 0;                  // greeting has id 0
//   payload = ReadPayload(sequence);            // PacketReader::Next
//   AuthEngine engine(settings, {.UnixSocket = settings.Network == "unix"});
//   AuthAction action = engine.Start(payload);
//   for (;;) {
//       switch (action.Kind) {
//       case AuthActionKind::Send:     Write(FramePayload(action.Payload, sequence));
//                                      action = engine.Resume(); break;
//       case AuthActionKind::StartTls: TlsHandshake(settings.TlsSettings);
//                                      action = engine.Resume(); break;
//       case AuthActionKind::Read:     action = engine.Resume(ReadPayload(sequence)); break;
//       case AuthActionKind::Log:      ClientLog(action.Where, action.Message);
//                                      action = engine.Resume(); break;
//       case AuthActionKind::Done:     return ok;        // engine.FinalOk(), ...
//       case AuthActionKind::Fail:     return action.Error;
//       }
//   }
//
// Sequence ids are not the engine's business: one counter, running from the
// greeting (0) through every packet both ways, is what the protocol wants
// here (SSL request 1, response 2 under TLS, and so on).
//
// The password leaves in clear only where the method allows it
// (mysql_clear_password, full caching_sha2_password authentication over TLS
// or a unix socket, sha256_password over TLS) and never appears in a log
// message or an error text.
#pragma once

#include <cstdint>
#include <deque>
#include <source_location>
#include <string>
#include <string_view>

#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr::codec {

// Refusals of the engine.
inline constexpr std::string_view kErrNoTls = "TLS requested but server does not support TLS";
inline constexpr std::string_view kErrNativePassword = "this user requires mysql native password authentication.";
inline constexpr std::string_view kErrOldPassword =
    "this user requires old password authentication. If you still want to use it, please add "
    "'allowOldPasswords=1' to your DSN.";
inline constexpr std::string_view kErrCleartextPassword =
    "this user requires clear text authentication. If you still want to use it, please add "
    "'allowCleartextPasswords=1' to your DSN";
inline constexpr std::string_view kErrUnknownPlugin = "this authentication plugin is not supported";
inline constexpr std::string_view kErrCachingSha2FullAuth =
    "unexpect resp from server for caching_sha2_password perform full authentication";

// Facts about the transport that the settings do not tell.
struct TransportFacts {
    // The connection runs over a local ("unix") socket, which counts as a
    // secure transport for caching_sha2_password full authentication.
    bool UnixSocket = false;
};

enum class AuthActionKind {
    Send,      // frame and write Payload, then Resume()
    StartTls,  // the TLS request was sent: run the TLS handshake, then Resume()
    Read,      // read the next logical payload, then Resume(payload)
    Log,       // write Message to ClientLog with Where, then Resume()
    Done,      // authenticated; the command phase begins
    Fail,      // stop with Error; nothing more is to be sent
};

struct AuthAction {
    AuthActionKind Kind = AuthActionKind::Read;
    std::string Payload;         // Send
    std::string Message;         // Log
    std::source_location Where;  // Log: the engine's statement that decided to log
    util::Error Error;           // Fail
};

class AuthEngine {
public:
    // The settings are read, never changed, and must outlive the engine.
    AuthEngine(const ConnectionSettings& settings, TransportFacts transport);

    // The greeting's payload (sequence id 0): checks it, decides TLS, makes the
    // first answer and gives the first action.
    AuthAction Start(std::string_view greeting);
    // The next action after Send, StartTls and Log.
    AuthAction Resume();
    // The payload that a Read action asked for.
    AuthAction Resume(std::string_view payload);

    // Valid after Start succeeded: the decoded greeting.
    const Greeting& ServerGreeting() const { return greeting_; }
    // The capability flags sent in the handshake response.
    std::uint32_t ClientCapabilities() const { return capabilities_; }
    // Whether the connection was told to start TLS.
    bool TlsInUse() const { return tls_; }
    // The method in use (after a switch, the switched-to one).
    const std::string& Method() const { return method_; }
    // After Done: the server's OK packet.
    const OkPacket& FinalOk() const { return finalOk_; }

private:
    enum class State {
        Greeting,     // Start not yet called
        AuthResult,   // answer sent: OK, ERR, switch or more data
        CachingKey,   // caching_sha2_password asked for the public key (0x02)
        Sha256Key,    // sha256_password asked for the public key (0x01)
        FinalResult,  // nothing more to say: OK or ERR
        Finished,     // Done or Fail was given
    };

    AuthAction Next();
    void Push(AuthAction action);
    void Send(std::string payload);
    void Log(std::string message, std::source_location where = std::source_location::current());
    void Finish(AuthAction action);
    void Fail(util::Error error);
    void FailMalformed();

    util::Result<std::string> FirstAnswer(const std::string& method, std::string_view scramble);
    void AnswerSent(std::string_view answer);
    void OnAuthResult(std::string_view payload);
    void OnMoreData(std::string_view data);
    void OnSwitch(std::string_view payload);
    void OnPublicKey(std::string_view payload);
    void OnFinalResult(std::string_view payload);

    const ConnectionSettings& settings_;
    TransportFacts transport_;
    State state_ = State::Greeting;
    std::deque<AuthAction> pending_;
    AuthAction final_;
    bool awaitingRead_ = false;

    Greeting greeting_;
    std::uint32_t capabilities_ = 0;
    bool tls_ = false;
    bool switched_ = false;
    std::string method_;
    std::string scramble_;
    OkPacket finalOk_;
};

// Capability flags of the handshake response for these settings against a
// server announcing `server`, with or without TLS:
//   always  CLIENT_PROTOCOL_41, CLIENT_LONG_PASSWORD, CLIENT_TRANSACTIONS,
//           CLIENT_MULTI_RESULTS
//   when the server has them  CLIENT_SECURE_CONNECTION, CLIENT_PLUGIN_AUTH,
//           CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA, CLIENT_LOCAL_FILES
//   by the settings  CLIENT_FOUND_ROWS (clientFoundRows),
//           CLIENT_MULTI_STATEMENTS (multiStatements), CLIENT_SSL (TLS),
//           CLIENT_CONNECT_WITH_DB (a database is named)
std::uint32_t ClientCapabilityFlags(const ConnectionSettings& settings, std::uint32_t server, bool tls);

}  // namespace connstr::codec
