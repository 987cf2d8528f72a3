// Helpers for the connection tests: settings from a connection string,
// opening with the ClientLog captured, and the messages of ClientLog lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/capture_output.h"
#include "support/fake_server.h"
#include "util/connstr/connection/connection.h"
#include "util/connstr/dsn.h"

namespace conntest {

inline std::shared_ptr<const connstr::ConnectionSettings> Settings(const std::string& dsn) {
    auto parsed = connstr::ParseConnectionString(dsn);
    if (!parsed) {
        ADD_FAILURE() << "connection string " << dsn << ": " << parsed.error().message;
        return std::make_shared<connstr::ConnectionSettings>();
    }
    return std::make_shared<connstr::ConnectionSettings>(std::move(parsed.value()));
}

// The messages of ClientLog lines, in order; a line of another shape fails
// the test.
inline std::vector<std::string> LogMessages(std::string_view text) {
    static const std::regex line(R"(\[mysql\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d src/[A-Za-z0-9_/]+\.cpp:\d+: (.*))");
    std::vector<std::string> messages;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string one(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::smatch match;
        if (std::regex_match(one, match, line)) {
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
    return opened.Result ? std::string("<opened>") : opened.Result.error().message;
}

// Waits for the server's scripts and checks that none had a problem.
inline void ExpectScriptsRan(testsupport::FakeServer& server) {
    EXPECT_TRUE(server.WaitDone()) << "the fake server's scripts did not finish";
    for (const std::string& problem : server.Problems()) ADD_FAILURE() << "fake server: " << problem;
}

}  // namespace conntest
