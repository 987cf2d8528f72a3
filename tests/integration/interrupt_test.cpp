// idxcheck interrupted by SIGINT, SIGTERM or SIGHUP while it waits for the
// snapshot's reply from the throwaway server of each flavour. A relay
// between the two holds the server's reply (the server has sent it all: it
// waits for the next command), so that the signal finds the program
// blocked. The program must die of the signal within a second, print
// nothing and change no file, and the server must count no aborted client:
// the program read what it could of the reply and said goodbye with the
// quit command.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/files_and_times.h"
#include "support/holding_relay.h"
#include "support/program_work_dir.h"
#include "support/run_program.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

class Interrupt : public ::testing::Test, protected testsupport::ProgramWorkDir {
protected:
    void SetUp() override {
        IDX_REQUIRE_TEST_SERVER();
        const auto loaded =
            testsupport::RunAdminSql(ReadAll(fs::path(IDX_SOURCE_DIR) / "scripts" / "sample-schema.sql"));
        ASSERT_TRUE(loaded.Ok()) << loaded.Output;
    }
};

TEST_F(Interrupt, WhileTheReplyIsHeldTheRunDiesOfTheSignalAndTheServerCountsNoAbortedClient) {
    const auto& server = testsupport::GetTestServer();
    struct Case {
        const char* Name;
        int Signal;
        const char* Command;
        bool ReleaseAfterTheSignal;  // the reply comes on while the program ends
    };
    const Case cases[] = {
        {"export, SIGINT", SIGINT, "export", false},
        {"check, SIGTERM", SIGTERM, "check", false},
        {"export, SIGHUP, the reply passed on after the signal", SIGHUP, "export", true},
        {"check, SIGINT, the reply passed on after the signal", SIGINT, "check", true},
    };
    testsupport::WriteFileBytes(Path("index.yml"), "TABLE_INDEX:\n  t_user:\n    uk_email: email\n");
    testsupport::SetModified(Path("index.yml"), testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::HoldingRelay relay(server.Port, "INFORMATION_SCHEMA.STATISTICS");
        std::string dsn =
            testsupport::TestDsn(server, testsupport::TestRole::Admin, testsupport::TestTransport::Tcp, "qan_fat");
        const std::string direct = "(" + server.TcpAddress() + ")";
        ASSERT_NE(dsn.find(direct), std::string::npos) << dsn;
        dsn.replace(dsn.find(direct), direct.size(), "(127.0.0.1:" + std::to_string(relay.Port()) + ")");
        UseDsn(dsn);
        const auto before = testsupport::Listing(Dir());
        ASSERT_TRUE(testsupport::NoSessionOf(server.Admin.User));
        const std::string aborted = testsupport::GlobalStatus("Aborted_clients");

        const testsupport::StartedProgram started = testsupport::StartProgram(IDX_BINARY_PATH, {c.Command}, Dir());
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (relay.Held() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_GT(relay.Held(), 0u) << "the server's reply never came";
        std::this_thread::sleep_for(100ms);  // the rest of the reply, into the relay
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(started.Pid, c.Signal);
        if (c.ReleaseAfterTheSignal) {
            std::this_thread::sleep_for(30ms);
            relay.Release();
        }
        const testsupport::ProgramRun run = testsupport::WaitProgram(started);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
        EXPECT_EQ(run.Signal, c.Signal);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(testsupport::Listing(Dir()), before);

        ASSERT_TRUE(testsupport::NoSessionOf(server.Admin.User));
        EXPECT_EQ(testsupport::GlobalStatus("Aborted_clients"), aborted);
        for (int i = 0; i < 500 && !relay.Done(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(relay.Done());
        const std::string quit("\x01\x00\x00\x00\x01", 5);
        EXPECT_TRUE(relay.FromClient().ends_with(quit)) << "the program's last packet was not the quit";
    }
}

}  // namespace

#endif  // _WIN32
