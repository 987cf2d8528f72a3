// Helpers shared by the codec tests: a driver that runs the authentication
// engine against scripted replies. Hex byte vectors and the RSA key are in
// the common test support (support/hex.h, support/test_crypto.h).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/auth_engine.h"

namespace testsupport {

// What the client did while the engine ran.
struct Transcript {
    std::vector<std::string> Sent;  // payloads, in order
    std::vector<std::string> Logs;  // ClientLog messages, in order
    int TlsStartedAfter = -1;       // number of payloads sent before StartTls
    connstr::codec::AuthActionKind End = connstr::codec::AuthActionKind::Read;  // Read: ran out of replies
    util::Error Error;
    bool LogLocationsInEngine = true;  // every Log action points into the engine's source
};

// Feeds the greeting, then the replies one per Read action.
inline Transcript RunEngine(const connstr::ConnectionSettings& settings, connstr::codec::TransportFacts transport,
                            std::string_view greeting, const std::vector<std::string>& replies) {
    Transcript t;
    connstr::codec::AuthEngine engine(settings, transport);
    connstr::codec::AuthAction action = engine.Start(greeting);
    std::size_t next = 0;
    for (int steps = 0; steps < 100; ++steps) {
        switch (action.Kind) {
            case connstr::codec::AuthActionKind::Send:
                t.Sent.push_back(action.Payload);
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::StartTls:
                t.TlsStartedAfter = static_cast<int>(t.Sent.size());
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::Log:
                t.Logs.push_back(action.Message);
                if (std::string_view(action.Where.file_name()).find("auth_engine") == std::string_view::npos) {
                    t.LogLocationsInEngine = false;
                }
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::Read:
                if (next == replies.size()) {
                    t.End = connstr::codec::AuthActionKind::Read;
                    return t;
                }
                action = engine.Resume(replies[next++]);
                break;
            case connstr::codec::AuthActionKind::Done:
            case connstr::codec::AuthActionKind::Fail:
                t.End = action.Kind;
                t.Error = action.Error;
                return t;
        }
    }
    throw std::runtime_error("engine did not finish");
}

}  // namespace testsupport
