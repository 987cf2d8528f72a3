// What the statement log prints at each level: the opening failure and the
// error trace from level error on, the slow trace from warn on, the trace of
// every statement at info, nothing when silent.
#include <gtest/gtest.h>

#include <chrono>
#include <source_location>

#include "support/capture_output.h"
#include "util/db/statement_log.h"

namespace {

using namespace std::chrono_literals;

TEST(StatementLogLevels, WhatEachLevelPrints) {
    struct Case {
        const char* Name;
        db::LogLevel Level;
        bool Opening, Failed, Slow, Fast;
    };
    const Case cases[] = {
        {"silent", db::LogLevel::Silent, false, false, false, false},
        {"error", db::LogLevel::Error, true, true, false, false},
        {"warn", db::LogLevel::Warn, true, true, true, false},
        {"info", db::LogLevel::Info, true, true, true, true},
    };
    const util::Error failure("Error 1045 (28000): Access denied");
    const auto where = std::source_location::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const db::StatementLogger log({c.Level, 200ms});
        testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
        log.OpeningFailure(where, failure);
        log.Trace(where, 1ms, "SELECT failed", "-", &failure);
        log.Trace(where, 201ms, "SELECT slow", "-", nullptr);
        log.Trace(where, 1ms, "SELECT fast", "-", nullptr);
        const std::string text = out.Stop();
        const auto shows = [&](std::string_view what) { return text.find(what) != std::string::npos; };
        EXPECT_EQ(shows("failed to initialize database, got error Error 1045"), c.Opening) << text;
        EXPECT_EQ(shows("SELECT failed"), c.Failed) << text;
        EXPECT_EQ(shows("SELECT slow"), c.Slow) << text;
        EXPECT_EQ(shows("SELECT fast"), c.Fast) << text;
    }
}

}  // namespace
