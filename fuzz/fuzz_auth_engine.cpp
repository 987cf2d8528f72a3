// The authentication engine driven by server packets. Input: a settings byte
// (bit 0 allowNativePasswords, 1 allowOldPasswords, 2
// allowCleartextPasswords, 3-4 TLS none / skip-verify / preferred / true,
// 5 local socket, 6 clientFoundRows, 7 a database named), then records: the
// password, the greeting and the server's later packets. Besides "no crash":
// - the engine always ends: between two reads it takes a bounded number of
//   steps, and after Done or Fail it asks for nothing more;
// - the password never shows: another password of the same length gives the
//   same steps, log lines and error, and it leaves in clear (found at the
//   same place of the same packet with either password) only where the
//   method allows it (mysql_clear_password, TLS, a local socket).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "util/connstr/codec/auth_engine.h"

using namespace connstr::codec;

namespace {

constexpr int kMaxStepsBetweenReads = 16;

struct Trace {
    std::vector<AuthActionKind> Kinds;
    std::vector<std::string> Messages;  // log lines, then the error
    struct Sent {
        std::string Payload;
        bool ClearAllowed;  // mysql_clear_password, TLS or a local socket at that step
    };
    std::vector<Sent> Sent;
};

std::string Describe(const Trace& trace) {
    std::string out;
    for (AuthActionKind kind : trace.Kinds) out += std::to_string(static_cast<int>(kind)) + " ";
    for (const std::string& message : trace.Messages) out += "\n    " + message;
    return out;
}

connstr::ConnectionSettings Settings(std::uint8_t bits, std::string password) {
    connstr::ConnectionSettings s;
    s.UserName = "fuzz";
    s.Password = std::move(password);
    s.allowNativePasswords = (bits & 1) != 0;
    s.allowOldPasswords = (bits & 2) != 0;
    s.allowCleartextPasswords = (bits & 4) != 0;
    switch ((bits >> 3) & 3) {
        case 0: break;
        case 1:
            s.tls = "skip-verify";
            s.TlsSettings = connstr::TlsClientSettings{false, ""};
            break;
        case 2:
            s.tls = "preferred";
            s.TlsSettings = connstr::TlsClientSettings{false, ""};
            s.allowFallbackToPlaintext = true;
            break;
        default:
            s.tls = "true";
            s.TlsSettings = connstr::TlsClientSettings{true, "localhost"};
            break;
    }
    if (bits & 32) {
        s.Network = "unix";
        s.Address = "/tmp/mysql.sock";
    }
    s.clientFoundRows = (bits & 64) != 0;
    if (bits & 128) s.DatabaseName = "qan_fat";
    return s;
}

Trace Drive(const connstr::ConnectionSettings& settings, const std::vector<std::string_view>& server) {
    Trace trace;
    AuthEngine engine(settings, {.UnixSocket = settings.Network == "unix"});
    std::size_t next = 1;
    AuthAction action = engine.Start(server[0]);
    int steps = 0;
    for (;;) {
        trace.Kinds.push_back(action.Kind);
        fuzz::Check(++steps <= kMaxStepsBetweenReads, "the engine does not come to a read or an end");
        switch (action.Kind) {
            case AuthActionKind::Send:
                trace.Sent.push_back({action.Payload, engine.Method() == "mysql_clear_password" || engine.TlsInUse() ||
                                                          settings.Network == "unix"});
                action = engine.Resume();
                break;
            case AuthActionKind::StartTls:
                fuzz::Check(settings.TlsSettings.has_value(), "TLS started without being asked for");
                action = engine.Resume();
                break;
            case AuthActionKind::Log:
                trace.Messages.push_back(action.Message);
                action = engine.Resume();
                break;
            case AuthActionKind::Read:
                if (next == server.size()) return trace;
                action = engine.Resume(server[next++]);
                steps = 0;
                break;
            case AuthActionKind::Done:
                fuzz::Check(engine.Resume().Kind == AuthActionKind::Done, "the engine goes on after Done");
                return trace;
            case AuthActionKind::Fail:
                fuzz::Check(!action.Error.Message.empty(), "a failure without a message");
                trace.Messages.push_back(action.Error.Message);
                fuzz::Check(engine.Resume().Kind == AuthActionKind::Fail, "the engine goes on after Fail");
                return trace;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::vector<std::string_view> records = fuzz::Records(fuzz::AsText(data + 1, size - 1));
    if (records.size() < 2) return -1;
    const std::string password(records[0]);
    const std::vector<std::string_view> server(records.begin() + 1, records.end());

    const connstr::ConnectionSettings settings = Settings(data[0], password);
    const Trace trace = Drive(settings, server);

    std::string other = password;
    for (char& c : other) c = c == 'x' ? 'y' : 'x';
    const Trace otherTrace = Drive(Settings(data[0], other), server);
    // The one fork a password may take: an old server (no
    // CLIENT_SECURE_CONNECTION) takes the answer as string<NUL>, and whether
    // the scrambled answer holds a zero byte depends on the password.
    const auto zeroInAnswer = [](const Trace& t) {
        return !t.Messages.empty() && t.Messages.back() == "the authentication answer holds a zero byte";
    };
    if (zeroInAnswer(trace) || zeroInAnswer(otherTrace)) return 0;
    if (trace.Kinds != otherTrace.Kinds || trace.Messages != otherTrace.Messages) {
        fuzz::Broken("the password changes the engine's steps, a log line or the error",
                     Describe(trace) + "\n  with another password: " + Describe(otherTrace));
    }

    if (password.size() < 4) return 0;
    for (std::size_t i = 0; i < trace.Sent.size(); ++i) {
        const std::string& mine = trace.Sent[i].Payload;
        const std::string& theirs = otherTrace.Sent[i].Payload;
        for (std::size_t at = mine.find(password); at != std::string::npos; at = mine.find(password, at + 1)) {
            if (theirs.compare(at, other.size(), other) != 0) continue;
            fuzz::Check(trace.Sent[i].ClearAllowed, "the password leaves in clear");
        }
    }
    return 0;
}
