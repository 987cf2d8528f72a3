/*
 * Runs the client side of MySQL authentication without doing I/O, by queueing actions that the
 * caller carries out one at a time. Start turns the greeting into the first answer; after that,
 * each payload handed to Resume goes to the handler that state_ selects, which queues more actions
 * or finishes. Next drains the queue in order, then asks for a Read, or repeats the final action
 * once finished. The method_ and scramble_ in force are shared between the steps: a switch
 * replaces both, and the RSA step encrypts with whichever scramble is current.
 */
#include "util/connstr/codec/auth_engine.h"

#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/collation.h"
#include "util/connstr/codec/scramble.h"
#include "util/quote.h"

namespace connstr::codec {

namespace {

constexpr std::string_view kNativePassword = "mysql_native_password";
constexpr std::string_view kCachingSha2Password = "caching_sha2_password";
constexpr std::string_view kSha256Password = "sha256_password";
constexpr std::string_view kOldPassword = "mysql_old_password";
constexpr std::string_view kClearPassword = "mysql_clear_password";

// caching_sha2_password AuthMoreData codes and requests.
constexpr std::string_view kFastAuthSuccess = "\x03";
constexpr std::string_view kPerformFullAuthentication = "\x04";
// The two methods ask for the RSA key with different bytes, so these requests are not
// interchangeable.
constexpr std::string_view kCachingRequestPublicKey = "\x02";
constexpr std::string_view kSha256RequestPublicKey = "\x01";

constexpr std::size_t kScrambleSize = 20;

// The scramble that comes with a switch request: its data without the 0x00
// that servers put after it, at most 20 bytes.
std::string SwitchScramble(std::string_view data) {
    // The zero goes before the cut: 21 bytes ending in 0x00 become the 20 of the scramble. Empty
    // data must skip back(), which needs at least one byte.
    if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    return std::string(data.substr(0, kScrambleSize));
}

}  // namespace

std::uint32_t ClientCapabilityFlags(const ConnectionSettings& settings, std::uint32_t server, bool tls) {
    std::uint32_t flags = CLIENT_PROTOCOL_41 | CLIENT_LONG_PASSWORD | CLIENT_TRANSACTIONS | CLIENT_MULTI_RESULTS;
    // The mask passes on a flag only if the server announced it, so a server without
    // CLIENT_PLUGIN_AUTH does not get it back. The flags added below follow the settings and the
    // TLS decision alone.
    flags |= server & (CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH | CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA |
                       CLIENT_LOCAL_FILES);
    if (settings.clientFoundRows) flags |= CLIENT_FOUND_ROWS;
    if (settings.multiStatements) flags |= CLIENT_MULTI_STATEMENTS;
    if (tls) flags |= CLIENT_SSL;
    if (!settings.DatabaseName.empty()) flags |= CLIENT_CONNECT_WITH_DB;
    return flags;
}

AuthEngine::AuthEngine(const ConnectionSettings& settings, TransportFacts transport)
    : settings_(settings), transport_(transport) {}

// ---- action queue ----

void AuthEngine::Push(AuthAction action) { pending_.push_back(std::move(action)); }

void AuthEngine::Send(std::string payload) {
    AuthAction action;
    action.Kind = AuthActionKind::Send;
    action.Payload = std::move(payload);
    Push(std::move(action));
}

// The default for where is evaluated at the call, so the location names the statement that called
// Log and not this body.
void AuthEngine::Log(std::string message, std::source_location where) {
    AuthAction action;
    action.Kind = AuthActionKind::Log;
    action.Message = std::move(message);
    action.Where = where;
    Push(std::move(action));
}

// The state changes at once, but the action waits its turn: a Log queued earlier is still handed
// out before the Done or Fail.
void AuthEngine::Finish(AuthAction action) {
    state_ = State::Finished;
    Push(std::move(action));
}

void AuthEngine::Fail(util::Error error) {
    AuthAction action;
    action.Kind = AuthActionKind::Fail;
    action.Error = std::move(error);
    Finish(std::move(action));
}

void AuthEngine::FailMalformed() { Fail(MalformedPacketError()); }

AuthAction AuthEngine::Next() {
    if (!pending_.empty()) {
        AuthAction action = std::move(pending_.front());
        pending_.pop_front();
        // A copy is kept so that a caller who goes on asking after the end gets the same verdict
        // again.
        if (action.Kind == AuthActionKind::Done || action.Kind == AuthActionKind::Fail) final_ = action;
        return action;
    }
    if (state_ == State::Finished) return final_;
    // Reached only with an empty queue, so a packet is never requested while something is still
    // waiting to be sent.
    awaitingRead_ = true;
    AuthAction read;
    read.Kind = AuthActionKind::Read;
    return read;
}

AuthAction AuthEngine::Resume() {
    if (awaitingRead_) {
        // A Read is outstanding: the caller must hand over a payload.
        Fail(util::Error("authentication driven out of order: a packet was expected"));
        // With the flag cleared, a further Resume() repeats this failure from final_ and does not
        // queue another.
        awaitingRead_ = false;
    }
    return Next();
}

// ---- greeting and first answer ----

AuthAction AuthEngine::Start(std::string_view payload) {
    // The state leaves Greeting only when an answer is queued or the exchange fails. A second call
    // is therefore an error, except after the end, where it repeats the verdict.
    if (state_ != State::Greeting) {
        if (state_ != State::Finished) Fail(util::Error("authentication driven out of order: started twice"));
        return Next();
    }
    // Step: the greeting and its checks.
    auto greeting = ReadGreeting(payload);
    if (!greeting) {
        Fail(greeting.takeError());
        return Next();
    }
    greeting_ = std::move(greeting.value());
    // Copied because a switch overwrites scramble_, while the old-style switch needs the
    // greeting's own scramble again.
    scramble_ = greeting_.Scramble;

    // Step: TLS, when the settings ask for it.
    if (settings_.TlsSettings) {
        // Must be settled before FirstAnswer and the capability flags, which both read tls_.
        // Without server support, either the fallback is allowed and tls_ stays false, or the
        // exchange fails before any credential is sent.
        if (greeting_.Capabilities & CLIENT_SSL) {
            tls_ = true;
        } else if (!settings_.allowFallbackToPlaintext) {
            Fail(util::Error(std::string(kErrNoTls)));
            return Next();
        }
    }

    // Step: the first answer, falling back to mysql_native_password.
    method_ = greeting_.AuthMethod.empty() ? std::string(kNativePassword) : greeting_.AuthMethod;
    auto answer = FirstAnswer(method_, scramble_);
    if (!answer) {
        // A method that is refused or unknown is not fatal yet. If the greeting names
        // mysql_clear_password and allowCleartextPasswords is off, this is logged and a native
        // answer goes out under the native name; only when allowNativePasswords is off too does
        // the exchange fail.
        Log("could not use requested auth plugin '" + util::PeerText(method_) + "': " + answer.error().Message);
        method_ = std::string(kNativePassword);
        answer = FirstAnswer(method_, scramble_);
        if (!answer) {
            Fail(answer.takeError());
            return Next();
        }
    }

    // Step: the handshake response (and the TLS request before it).
    const auto collation = CollationId(settings_.collation);
    if (!collation) {
        Fail(collation.error());
        return Next();
    }
    capabilities_ = ClientCapabilityFlags(settings_, greeting_.Capabilities, tls_);
    HandshakeResponse response;
    response.Capabilities = capabilities_;
    response.MaxPacketSize = 0;
    response.Collation = collation.value();
    response.UserName = settings_.UserName;
    response.AuthResponse = std::move(answer.value());
    response.DatabaseName = settings_.DatabaseName;
    response.AuthMethod = method_;
    // Encoded before any packet is queued, so a failure here leaves nothing to send, not even the
    // TLS request.
    auto encoded = EncodeHandshakeResponse(response);
    if (!encoded) {
        Fail(encoded.takeError());
        return Next();
    }
    if (tls_) {
        // The order is fixed: the TLS request goes out in plaintext, the handshake follows, and
        // only then the response with the user name and the answer. The request repeats the flags,
        // packet size and collation of the response.
        Send(EncodeSslRequest({capabilities_, 0, collation.value()}));
        AuthAction startTls;
        startTls.Kind = AuthActionKind::StartTls;
        Push(std::move(startTls));
    }
    Send(std::move(encoded.value()));
    // The state is set before the caller has written anything; that is harmless because no Read is
    // given until the queue is empty.
    AnswerSent(response.AuthResponse);
    return Next();
}

// Computes the answer for one method, or the refusal when the settings forbid it. It serves both
// the greeting and a switch, and the caller decides what a refusal means: Start falls back,
// OnSwitch fails.
util::Result<std::string> AuthEngine::FirstAnswer(const std::string& method, std::string_view scramble) {
    const std::string& password = settings_.Password;
    if (method == kNativePassword) {
        if (!settings_.allowNativePasswords) return util::Error(std::string(kErrNativePassword));
        return NativePasswordScramble(password, scramble);
    }
    if (method == kCachingSha2Password) {
        return CachingSha2Scramble(password, scramble);
    }
    if (method == kSha256Password) {
        // An empty password is sent as a single zero byte. As this differs from the key request,
        // AnswerSent then waits for a result and not for a key.
        if (password.empty()) return std::string(1, '\0');
        if (tls_) return ClearPasswordAnswer(password);
        return std::string(kSha256RequestPublicKey);
    }
    if (method == kOldPassword) {
        if (!settings_.allowOldPasswords) return util::Error(std::string(kErrOldPassword));
        if (password.empty()) return std::string();
        // The old method uses just the first 8 bytes of the scramble, even when the greeting
        // carried 20.
        std::string answer = OldPasswordScramble(password, scramble.substr(0, 8));
        answer.push_back('\0');  // the 8 bytes go out NUL-terminated
        return answer;
    }
    if (method == kClearPassword) {
        if (!settings_.allowCleartextPasswords) return util::Error(std::string(kErrCleartextPassword));
        return ClearPasswordAnswer(password);
    }
    // Queued ahead of whatever the caller does with the error, so this line comes out before the
    // fallback message or the Fail.
    Log("unknown auth plugin:" + util::PeerText(method));
    return util::Error(std::string(kErrUnknownPlugin));
}

// What the server may send next, once an answer is on its way.
void AuthEngine::AnswerSent(std::string_view answer) {
    // The answer has to be checked as well as the method: with TLS or an empty password,
    // sha256_password sends no key request and the next packet is already the result.
    const bool keyRequested = method_ == kSha256Password && answer == kSha256RequestPublicKey;
    state_ = keyRequested ? State::Sha256Key : State::AuthResult;
}

// ---- the server's replies ----

AuthAction AuthEngine::Resume(std::string_view payload) {
    if (!awaitingRead_) {
        if (state_ != State::Finished) Fail(util::Error("authentication driven out of order: no packet was expected"));
        return Next();
    }
    // Cleared before the handler runs, since Next sets it again if another packet is needed.
    awaitingRead_ = false;
    switch (state_) {
        case State::AuthResult: OnAuthResult(payload); break;
        case State::CachingKey:
        case State::Sha256Key: OnPublicKey(payload); break;
        case State::FinalResult: OnFinalResult(payload); break;
        case State::Greeting:
        case State::Finished: break;
    }
    return Next();
}

// Accepts just OK or ERR. It also ends the other handlers' paths, so a switch or more data
// arriving in the FinalResult state counts as malformed.
void AuthEngine::OnFinalResult(std::string_view payload) {
    const auto first = FirstByte(payload);
    if (first == kOkHeader) {
        auto ok = DecodeOk(payload);
        if (!ok) return FailMalformed();
        // Stored before Done is queued, so FinalOk() is filled when the caller sees that action.
        finalOk_ = std::move(ok.Value);
        AuthAction done;
        done.Kind = AuthActionKind::Done;
        return Finish(std::move(done));
    }
    if (first == kErrHeader) {
        auto error = DecodeErr(payload);
        if (!error) return FailMalformed();
        return Fail(error.Value.ToError());
    }
    FailMalformed();
}

void AuthEngine::OnAuthResult(std::string_view payload) {
    const auto first = FirstByte(payload);
    if (first == kAuthSwitchHeader) return OnSwitch(payload);
    if (first == kAuthMoreDataHeader) {
        auto data = DecodeAuthMoreData(payload);
        if (!data) return FailMalformed();
        return OnMoreData(data.Value);
    }
    OnFinalResult(payload);
}

void AuthEngine::OnSwitch(std::string_view payload) {
    // The method may be switched once; a second request is a broken exchange.
    if (switched_) return FailMalformed();
    switched_ = true;
    if (IsOldAuthSwitch(payload)) {
        // One side lacks CLIENT_PLUGIN_AUTH: the old scramble of the greeting.
        method_ = std::string(kOldPassword);
        scramble_ = greeting_.Scramble;
    } else {
        auto request = DecodeAuthSwitch(payload);
        if (!request) return FailMalformed();
        method_ = std::move(request.Value.Method);
        scramble_ = SwitchScramble(request.Value.Data);
    }
    auto answer = FirstAnswer(method_, scramble_);
    // There is no fallback here, unlike in Start: the server has named the method it wants, so a
    // refusal ends the exchange.
    if (!answer) return Fail(answer.takeError());
    // Must come before Send, which moves the answer out and would leave nothing to compare.
    AnswerSent(answer.value());
    Send(std::move(answer.value()));
}

void AuthEngine::OnMoreData(std::string_view data) {
    // Data for sha256_password arrives in the Sha256Key state and goes to OnPublicKey, so here
    // just caching_sha2_password can expect any.
    if (method_ != kCachingSha2Password) return FailMalformed();
    if (data == kFastAuthSuccess) {
        // Nothing is queued, so Next asks for another packet: the server's OK or ERR still follows
        // the fast success.
        state_ = State::FinalResult;
        return;
    }
    if (data != kPerformFullAuthentication) return FailMalformed();
    // Full authentication: the password itself, in clear only over a secure
    // transport, else RSA-encrypted under the key the server sends.
    if (tls_ || transport_.UnixSocket) {
        Send(ClearPasswordAnswer(settings_.Password));
        state_ = State::FinalResult;
        return;
    }
    Send(std::string(kCachingRequestPublicKey));
    state_ = State::CachingKey;
}

void AuthEngine::OnPublicKey(std::string_view payload) {
    // Both methods share this step; the flag merely selects the error texts.
    const bool caching = state_ == State::CachingKey;
    const auto first = FirstByte(payload);
    if (first == kErrHeader) return OnFinalResult(payload);
    if (first != kAuthMoreDataHeader) {
        if (caching) return Fail(util::Error(std::string(kErrCachingSha2FullAuth)));
        return FailMalformed();
    }
    // The header byte matched, so the payload holds at least one byte and substr(1) cannot throw.
    // A lone header gives an empty view.
    const std::string_view pem = payload.substr(1);
    if (!HasPemPublicKey(pem)) {
        return Fail(util::Error(std::string(caching ? "No" : "no") + " Pem data found, data: " + util::PeerText(pem)));
    }
    // Uses the scramble now in force, which after a switch is the one from the switch request.
    auto cipher = RsaEncryptPassword(settings_.Password, scramble_, pem);
    if (!cipher) return Fail(cipher.takeError());
    Send(std::move(cipher.value()));
    state_ = State::FinalResult;
}

}  // namespace connstr::codec
