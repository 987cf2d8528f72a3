// Helpers for the connection tests: settings from a connection string,
// opening with the ClientLog captured, and the messages of ClientLog lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/capture_output.h"
#include "support/fake_server/server.h"
#include "util/connstr/connection/connection.h"
#include "util/connstr/dsn.h"

namespace testsupport {

// The password of every fake login: it must never show in a log line or an
// error text.
inline constexpr std::string_view kPassword = "Pw-s3cr3t!";
inline const std::string kCredentials = "user:" + std::string(kPassword);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value.c_str());
    }
    ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const char* value) {
#ifdef _WIN32
        _putenv_s(name_, value ? value : "");
#else
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

inline std::shared_ptr<const connstr::ConnectionSettings> Settings(const std::string& dsn) {
    auto parsed = connstr::ParseConnectionString(dsn);
    if (!parsed) {
        ADD_FAILURE() << "connection string " << dsn << ": " << parsed.error().Message;
        return std::make_shared<connstr::ConnectionSettings>();
    }
    return std::make_shared<connstr::ConnectionSettings>(std::move(parsed.value()));
}

// The messages of ClientLog lines, in order; a line of another shape fails
// the test.
inline std::vector<std::string> LogMessages(std::string_view text) {
    static const std::regex kLine(R"(\[mysql\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d src/[A-Za-z0-9_/]+\.cpp:\d+: (.*))");
    std::vector<std::string> messages;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string one(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::smatch match;
        if (std::regex_match(one, match, kLine)) {
            messages.push_back(match[1]);
        } else {
            ADD_FAILURE() << "not a ClientLog line: " << one;
        }
    }
    return messages;
}

struct Opened {
    util::Result<std::unique_ptr<connstr::Connection>> Result = util::Error("not run");
    std::vector<std::string> Log;  // ClientLog messages while opening
};

inline Opened Open(const std::string& dsn, const connstr::Cancellation& cancel = {}) {
    Opened out;
    testsupport::CaptureOutput capture;
    out.Result = connstr::OpenConnection(Settings(dsn), cancel);
    out.Log = LogMessages(capture.Stop());
    return out;
}

inline std::string ErrorText(const Opened& opened) {
    return opened.Result ? std::string("<opened>") : opened.Result.error().Message;
}

// Neither the error nor any log line holds the password.
inline void ExpectNoPassword(const Opened& opened) {
    EXPECT_EQ(ErrorText(opened).find(kPassword), std::string::npos) << ErrorText(opened);
    for (const auto& line : opened.Log) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

// The payloads of the packets a connection's client sent, in order.
inline std::vector<std::string> Payloads(const std::vector<testsupport::ClientPacket>& packets) {
    std::vector<std::string> out;
    for (const auto& packet : packets) out.push_back(packet.Payload);
    return out;
}

// Waits for the server's scripts and checks that none had a problem.
inline void ExpectScriptsRan(testsupport::FakeServer& server) {
    EXPECT_TRUE(server.WaitDone()) << "the fake server's scripts did not finish";
    for (const std::string& problem : server.Problems()) ADD_FAILURE() << "fake server: " << problem;
}

}  // namespace testsupport
