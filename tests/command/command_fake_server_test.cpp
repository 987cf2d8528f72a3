// The idxcheck program against the scriptable fake server, for what a real
// server does not readily do: slow replies, NULL values, rows cut off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "support/capture_output.h"
#include "support/fake_server/program_script.h"
#include "support/fake_server/server.h"
#include "support/files_and_times.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeScript;
using testsupport::FakeServer;
using testsupport::ProgramRun;

using testsupport::kSnapshotColumns;

class CommandOnFakeServer : public ::testing::Test {
protected:
    void SetUp() override { testsupport::WriteAppYml(dir_.Path(), server_.Dsn()); }

    FakeScript& UpToSnapshot() { return testsupport::UpToSnapshot(server_); }

    ProgramRun Run(std::vector<std::string> args) {
        ProgramRun run = testsupport::RunProgram(IDX_BINARY_PATH, args, dir_.Path());
        EXPECT_TRUE(server_.WaitDone());
        return run;
    }

    std::string IndexFile() const { return testsupport::ReadFileBytes(dir_.Path() / "index.yml"); }

    FakeServer server_;
    testsupport::TempWorkDir dir_;
};

TEST_F(CommandOnFakeServer, SlowStatementIsTracedAndTheRunGoesOn) {
    UpToSnapshot()
        .Delay(std::chrono::milliseconds(350))
        .SendResultSet(testsupport::Columns(kSnapshotColumns), {{"t", "i", "a,b"}});
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(std::regex_match(
        run.Out, std::regex("\r\n[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                            "\x1b\\[32msrc/index/query_indexes\\.cpp:[0-9]+ \x1b\\[33mSLOW SQL >= 200ms\n"
                            "\x1b\\[0m\x1b\\[31;1m\\[[0-9]{3,}\\.[0-9]{3}ms\\] \x1b\\[33m\\[rows:-\\]"
                            "\x1b\\[35m \n\t\tSELECT\n[^\x1b]*GROUP BY TABLE_NAME, INDEX_NAME;\n\t"
                            "\x1b\\[0m\n")))
        << run.Out;
    EXPECT_EQ(IndexFile(), "TABLE_INDEX:\n  t:\n    i: a,b\n");
}

TEST_F(CommandOnFakeServer, NamesPastYamlsKeyLimitSurviveExportAndCheck) {
    // Real names have at most 64 characters; a hostile server may send more,
    // past the 1,024 characters of YAML's "key: value" form.
    const std::string table(1030, 't'), index(1030, 'i'), other(1030, 'j');
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns),
                                 {{table, index, "a,b"}, {table, other, "c"}, {"t", "i", "c"}});
    ASSERT_EQ(Run({"export"}).Status, 0);
    EXPECT_EQ(IndexFile(), "TABLE_INDEX:\n  t:\n    i: c\n  ? " + table + "\n  :\n    ? " + index +
                               "\n    : a,b\n    ? " + other + "\n    : c\n");

    // The check reads every name back: the long table's differences show.
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns), {{table, index, "b"}, {"t", "i", "c"}});
    const ProgramRun check = Run({});
    EXPECT_EQ(check.Status, 0);
    EXPECT_EQ(check.Err, "");
    EXPECT_EQ(check.Out, "[ " + table + " ] 索引不相同:  b => a,b\n[ " + table + " ] 索引不存在： " + other + "\n");
}

TEST_F(CommandOnFakeServer, NullColumnListEndsTheRunBeforeAnyFile) {
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns), {{"t", "i", "a"}, {"t", "j", std::nullopt}});
    const ProgramRun run = Run({"export"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
              "扫描数据失败:sql: Scan error on column index 2, name \"GROUP_CONCAT(DISTINCT "
              "COLUMN_NAME SEPARATOR ',')\": converting NULL to string is unsupported\n");
    EXPECT_FALSE(fs::exists(dir_.Path() / "index.yml"));
}

TEST_F(CommandOnFakeServer, RowsCutOffEndTheRunAndNothingIsWritten) {
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << "TABLE_INDEX:\n";
    for (const char* command : {"export", "check"}) {
        SCOPED_TRACE(command);
        UpToSnapshot().SendColumns(testsupport::Columns(kSnapshotColumns)).SendRow({"t", "i", "a"}).Close();
        const ProgramRun run = Run({command});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        // The client's own line about the broken read, then the fatal line.
        EXPECT_TRUE(
            std::regex_search(run.Err, std::regex("\\[mysql\\] [0-9/]{10} [0-9:]{8} src/[^ ]+\\.cpp:[0-9]+: [^\n]+\n"
                                                  "[0-9/]{10} [0-9:]{8} 查询索引信息失败:invalid connection\n$")))
            << run.Err;
        EXPECT_EQ(IndexFile(), "TABLE_INDEX:\n");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.Path())) ++files;
        EXPECT_EQ(files, 2u);
    }
}

TEST_F(CommandOnFakeServer, StatementRefusedIsTracedThenFatal) {
    UpToSnapshot().SendErr(1142, "42000", "SELECT command denied to user 'user'@'localhost'");
    const ProgramRun run = Run({});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(std::regex_match(run.Out,
                                 std::regex("\r\n[0-9/]{10} [0-9:]{8} \x1b\\[31;1msrc/index/query_indexes\\.cpp:[0-9]+ "
                                            "\x1b\\[35;1mError 1142 \\(42000\\): SELECT command denied to user "
                                            "'user'@'localhost'\n\x1b\\[0m\x1b\\[33m\\[[0-9]+\\.[0-9]{3}ms\\] "
                                            "\x1b\\[34;1m\\[rows:-\\]\x1b\\[0m \n\t\tSELECT\n[^\x1b]*;\n\t\n")))
        << run.Out;
    EXPECT_EQ(testsupport::WithoutLogTimes(run.Err),
              "查询索引信息失败:Error 1142 (42000): SELECT command denied to user 'user'@'localhost'\n");
}

// Every run ends its connection with the quit command, also a failed one:
// a client that vanishes without it counts as an aborted connection, and
// servers log a warning for each.
TEST_F(CommandOnFakeServer, EveryRunEndsWithQuit) {
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << "TABLE_INDEX:\n  t:\n    i: b\n";
    for (const char* command : {"check", "export"}) {
        SCOPED_TRACE(command);
        UpToSnapshot()
            .SendResultSet(testsupport::Columns(kSnapshotColumns), {{"t", "i", "a"}})
            .ExpectQuit()
            .ExpectEnd();
        const ProgramRun run = Run({command});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, command == std::string("check") ? "[ t ] 索引不相同:  a => b\n" : "");
        EXPECT_EQ(run.Err, "");
    }
    // The fatal path: the rest of the rows is read, then the quit goes out.
    UpToSnapshot()
        .SendResultSet(testsupport::Columns(kSnapshotColumns), {{"t", "i", std::nullopt}, {"t", "j", "b"}})
        .ExpectQuit()
        .ExpectEnd();
    const ProgramRun failed = Run({});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_TRUE(failed.Err.find("扫描数据失败:") != std::string::npos) << failed.Err;
    EXPECT_EQ(server_.Problems(), std::vector<std::string>{});
    EXPECT_EQ(server_.Accepted(), 3u);
}

// "idxcheck | true": the report meets a pipe that nobody reads; the write
// fails, and the run still ends with its own status.
TEST_F(CommandOnFakeServer, ClosedPipeOnStandardOutputEndsNothing) {
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns), {{"t", "i", "a"}, {"t", "j", "b"}});
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << "TABLE_INDEX:\n  t:\n    i: x\n    k: y\n";
    const ProgramRun run =
        testsupport::RunProgram(IDX_BINARY_PATH, {}, dir_.Path(), {}, testsupport::StdoutTo::ClosedPipe);
    EXPECT_TRUE(server_.WaitDone());
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
}

// SIGINT, SIGTERM or SIGHUP while the server stalls (in the opening's
// version query, before the snapshot's reply, between its rows): the run
// dies of the signal within a second, says nothing, leaves index.yml as it
// was, and the server hears the quit on the very connection.
TEST_F(CommandOnFakeServer, InterruptWhileTheServerStallsEndsWithQuitAndTheSignal) {
    using namespace std::chrono_literals;
    std::atomic<bool> asked{false};
    const testsupport::FakeStep noteAsked = [&asked](testsupport::FakeSession&) { asked = true; };
    struct Case {
        const char* Name;
        int Signal;
        const char* Command;
        std::function<FakeScript&(FakeServer&)> Server;  // up to the stall
    };
    const Case cases[] = {
        {"in the version query", SIGTERM, "check",
         [](FakeServer& server) -> FakeScript& { return server.Script().Login().ExpectQuery("SELECT VERSION()"); }},
        {"before the snapshot's reply", SIGINT, "export",
         [](FakeServer& server) -> FakeScript& { return testsupport::UpToSnapshot(server); }},
        {"between the snapshot's rows", SIGHUP, "export",
         [](FakeServer& server) -> FakeScript& {
             return testsupport::UpToSnapshot(server)
                 .SendColumns(testsupport::Columns(kSnapshotColumns))
                 .SendRow({"t", "i", "a"});
         }},
        {"between the snapshot's rows, checking", SIGINT, "check",
         [](FakeServer& server) -> FakeScript& {
             return testsupport::UpToSnapshot(server)
                 .SendColumns(testsupport::Columns(kSnapshotColumns))
                 .SendRow({"t", "i", "a"});
         }},
    };
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << "TABLE_INDEX:\n  t:\n    i: b\n";
    const auto before = testsupport::Listing(dir_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        asked = false;
        c.Server(server_).Do("note the stall", noteAsked).Delay(1500ms).ExpectQuit().ExpectEnd();
        const testsupport::StartedProgram started =
            testsupport::StartProgram(IDX_BINARY_PATH, {c.Command}, dir_.Path());
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!asked && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(asked);
        std::this_thread::sleep_for(50ms);  // the program waits for the reply
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(started.Pid, c.Signal);
        const ProgramRun run = testsupport::WaitProgram(started);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
        EXPECT_EQ(run.Signal, c.Signal);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(testsupport::Listing(dir_.Path()), before);
        EXPECT_TRUE(server_.WaitDone());
    }
    EXPECT_EQ(server_.Problems(), std::vector<std::string>{});
}

// An interrupted run that cannot reach its next step, blocked writing its
// report to a pipe that nobody reads, is ended by the watcher after its
// grace of three seconds: by the signal, the idle connection closed with the
// quit command first.
TEST_F(CommandOnFakeServer, InterruptedRunBlockedOnAFullPipeEndsAfterTheGrace) {
    using namespace std::chrono_literals;
    // Far more report lines than a pipe holds.
    std::vector<connstr::codec::TextRow> rows;
    std::string reference = "TABLE_INDEX:\n";
    for (int i = 0; i < 4000; ++i) {
        const std::string table = "table_" + std::to_string(i);
        rows.push_back({table, "i", "a"});
        reference += "  " + table + ":\n    i: b\n";
    }
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << reference;
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns), rows).ExpectQuit().ExpectEnd();
    const testsupport::StartedProgram started =
        testsupport::StartProgram(IDX_BINARY_PATH, {"check"}, dir_.Path(), {}, testsupport::StdoutTo::UnreadPipe);
    // The report fills the pipe (the program then waits in a write), and
    // a little more time lets the program get there.
    const auto until = std::chrono::steady_clock::now() + 20s;
    int queued = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::ioctl(started.UnreadPipe, FIONREAD, &queued) == 0 &&
            queued >= ::fcntl(started.UnreadPipe, F_GETPIPE_SZ) - 512)
            break;
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(started.Pid, SIGTERM);
    // A run that hangs for good is killed (and the case fails).
    std::atomic<bool> ended{false};
    std::thread reaper([&] {
        for (int i = 0; i < 800 && !ended; ++i) std::this_thread::sleep_for(10ms);
        if (!ended) ::kill(started.Pid, SIGKILL);
    });
    const ProgramRun run = testsupport::WaitProgram(started);
    ended = true;
    reaper.join();
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(run.Signal, SIGTERM);
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(server_.WaitDone());
    EXPECT_EQ(server_.Problems(), std::vector<std::string>{});
}

// A hostile server's text reaches the console with its control bytes shown
// as \xNN; its line feeds stay, and the log line stays one, dated once. The
// names in the rows are data: report lines hold them byte for byte.
TEST_F(CommandOnFakeServer, ServerTextIsEscapedNamesAreNot) {
    const std::string message =
        std::string("bad \x1b[2J\x1b[31m") + '\0' + "x\r2024/01/01 00:00:00 forged\nnear 'y'\tat line 2";
    const std::string shown = "bad \\x1b[2J\\x1b[31m\\x00x\\x0d2024/01/01 00:00:00 forged\nnear 'y'\tat line 2";
    UpToSnapshot().SendErr(1064, "42000", message);
    const ProgramRun failed = Run({});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(testsupport::WithoutLogTimes(failed.Err), "查询索引信息失败:Error 1064 (42000): " + shown + "\n");
    EXPECT_TRUE(std::regex_match(failed.Err, std::regex("[0-9/]{10} [0-9:]{8} [^\n]*\n[^\n]*\n"))) << failed.Err;
    // The statement log's error trace carries the same text.
    EXPECT_NE(failed.Out.find("\x1b[35;1mError 1064 (42000): " + shown + "\n\x1b[0m"), std::string::npos) << failed.Out;

    const std::string table = "t\x1b[31m\r";
    const std::string columns = "a\x1b]0;x\x07,b";
    UpToSnapshot().SendResultSet(testsupport::Columns(kSnapshotColumns), {{table, "i", columns}});
    std::ofstream(dir_.Path() / "index.yml", std::ios::binary) << "TABLE_INDEX:\n  \"t\\e[31m\\r\":\n    i: a,b\n";
    const ProgramRun checked = Run({});
    EXPECT_EQ(checked.Status, 0);
    EXPECT_EQ(checked.Err, "");
    EXPECT_EQ(checked.Out, "[ " + table + " ] 索引不相同:  " + columns + " => a,b\n");
}

}  // namespace
