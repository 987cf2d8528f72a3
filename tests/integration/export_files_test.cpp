// The export through the program, against the fake server, where the file
// system gives out under it or the process is killed on the way: index.yml is
// the old file or the new one, whole, and a failure is one line.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "index/index_file.h"
#include "support/fake_server/program_script.h"
#include "support/fake_server/server.h"
#include "support/files_and_times.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeScript;
using testsupport::FakeServer;
using testsupport::kSnapshotColumns;
using testsupport::ProgramRun;
using testsupport::UpToSnapshot;

const char* const kOldText = "TABLE_INDEX:\n  t_old:\n    idx_old: a\n";
const char* const kOldBackup = "index.yml_20230305_090702";
const char* const kOlderBackup = "index.yml_20220101_000000";

// `tables` tables of four indexes each, about 110 bytes a table in index.yml.
std::vector<connstr::codec::TextRow> Rows(int tables) {
    std::vector<connstr::codec::TextRow> rows;
    for (int i = 0; i < tables; ++i) {
        char table[16];
        std::snprintf(table, sizeof table, "t%06d", i);
        rows.push_back({table, "uk_code", "code"});
        rows.push_back({table, "idx_user", "user_id"});
        rows.push_back({table, "idx_user_time", "created_at,user_id"});
        rows.push_back({table, "idx_status_time_code", "code,created_at,status"});
    }
    return rows;
}

// The working directory of a run: app.yml for the server, the old index.yml
// (last written at 09:07:02 on 5 March 2023) and an older backup.
void WriteWorkFiles(const fs::path& dir, const FakeServer& server) {
    testsupport::WriteAppYml(dir, server.Dsn());
    testsupport::WriteFileBytes(dir / "index.yml", kOldText);
    testsupport::SetModified(dir / "index.yml", testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2));
    testsupport::WriteFileBytes(dir / kOlderBackup, "older\n");
    testsupport::SetModified(dir / kOlderBackup, testsupport::LocalTimeT(2022, 1, 1, 0, 0, 0));
}

// What the directory holds, but app.yml and the filler of a full file system.
std::map<std::string, testsupport::DirEntry> Files(const fs::path& dir) {
    return testsupport::Listing(dir, {"app.yml", "filler"});
}

TEST(ExportOnAFullDevice, FailsInOneLineAndKeepsTheOldFile) {
    struct Case {
        const char* Name;
        std::size_t LeaveFree;
        int Tables;
    };
    const Case cases[] = {
        {"no room at all", 0, 10}, {"room for part of the file", 8192, 1000},  // about 110 KB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempWorkDir base;
        const fs::path dir = base.Path() / "full";
        fs::create_directory(dir);
        testsupport::SmallTmpfs tmpfs(dir, 512 * 1024);
        if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Why();
        FakeServer server;
        UpToSnapshot(server).SendResultSet(testsupport::Columns(kSnapshotColumns), Rows(c.Tables));
        WriteWorkFiles(dir, server);
        ASSERT_TRUE(tmpfs.Fill(c.LeaveFree));
        const auto before = Files(dir);

        const ProgramRun run = testsupport::RunProgram(IDX_BINARY_PATH, {"export"}, dir);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(std::regex_match(run.Err, std::regex("[0-9/]{10} [0-9:]{8} 写入文件错误:write "
                                                         "index\\.yml\\.tmp-[0-9]+: No space left on device\n")))
            << run.Err;
        EXPECT_EQ(Files(dir), before);
    }
}

#ifdef __linux__

// Reads the changes to a directory's entries as they happen (inotify): each
// creation, write, close after writing, rename, removal and change of
// attributes. Reading app.yml is none of them.
class DirectoryChanges {
public:
    explicit DirectoryChanges(const fs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(
                fd_, dir.c_str(),
                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB);
        }
    }
    ~DirectoryChanges() {
        if (fd_ >= 0) ::close(fd_);
    }
    DirectoryChanges(const DirectoryChanges&) = delete;
    DirectoryChanges& operator=(const DirectoryChanges&) = delete;

    bool Ok() const { return fd_ >= 0; }
    // The changes that came in the meantime, waiting up to `wait` for one.
    int Take(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
        alignas(inotify_event) char buf[1 << 16];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        int count = 0;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            ++count;
        }
        return count;
    }

private:
    int fd_;
};

// One export run over the old files, killed with `signal` at the `killAt`-th
// change in its directory (0: while it waits for the rows, before it writes
// anything; past the last change: not at all).
struct KilledRun {
    ProgramRun Run;
    int Changes = 0;  // the changes seen before the kill
    std::map<std::string, testsupport::DirEntry> Left;
};
KilledRun ExportKilledAt(const fs::path& dir, const std::vector<connstr::codec::TextRow>& rows, int signal,
                         int killAt) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    FakeServer server;
    std::atomic<pid_t> pid{0};
    FakeScript& script = UpToSnapshot(server);
    if (killAt == 0) {
        script.Do("kill before the rows", [&](testsupport::FakeSession&) {
            while (pid.load() == 0) std::this_thread::yield();
            ::kill(pid.load(), signal);
        });
    }
    script.SendResultSet(testsupport::Columns(kSnapshotColumns), rows).ExpectQuit();
    WriteWorkFiles(dir, server);

    KilledRun killed;
    DirectoryChanges changes(dir);
    EXPECT_TRUE(changes.Ok());
    const testsupport::StartedProgram started = testsupport::StartProgram(IDX_BINARY_PATH, {"export"}, dir);
    pid = started.Pid;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool sent = killAt == 0;
    while (std::chrono::steady_clock::now() < limit) {
        killed.Changes += changes.Take(std::chrono::milliseconds(20));
        if (!sent && killed.Changes >= killAt) {
            ::kill(started.Pid, signal);
            sent = true;
        }
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(started.Pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            break;  // it ended (or is gone)
        }
    }
    killed.Run = testsupport::WaitProgram(started);
    killed.Left = Files(dir);
    return killed;
}

// Killed at every change the export makes in its directory (and before it
// begins), with SIGKILL and SIGTERM: index.yml is always there and is the
// old file or the new one, whole; backups are whole; nothing else is left
// but temporary files named so. Until at least one kill has met the new
// file half-way (a temporary file left behind), the round is run again.
TEST(ExportKilled, LeavesTheOldOrTheNewFileWhole) {
    testsupport::TempWorkDir base;
    const fs::path dir = base.Path() / "work";
    fs::create_directory(dir);
    const int tables = 1000;  // 4,000 rows, about 110 KB of index.yml
    const std::vector<connstr::codec::TextRow> rows = Rows(tables);

    // The run to its end: the new file, and how many changes it makes.
    const KilledRun whole = ExportKilledAt(dir, rows, SIGKILL, 1 << 30);
    ASSERT_EQ(whole.Run.Status, 0) << whole.Run.Err;
    const std::string newText = whole.Left.at("index.yml").Bytes;
    idx::TableIndexConfig decoded;
    ASSERT_TRUE(idx::DecodeIndexFile(newText, decoded).ok());
    ASSERT_EQ(decoded.IndexMap.size(), static_cast<std::size_t>(tables));
    ASSERT_GT(whole.Changes, 0);
    // The moments: before any change, then each change (at most 24 of
    // them, spread over all).
    std::vector<int> moments = {0};
    const int steps = std::min(whole.Changes, 24);
    for (int i = 1; i <= steps; ++i) moments.push_back((whole.Changes * i + steps - 1) / steps);

    int cutShort = 0;  // kills that left a temporary file
    for (int round = 0; round < 5 && cutShort == 0; ++round) {
        for (const int signal : {SIGKILL, SIGTERM}) {
            for (const int moment : moments) {
                SCOPED_TRACE("signal " + std::to_string(signal) + " at change " + std::to_string(moment) + " of " +
                             std::to_string(whole.Changes));
                const KilledRun killed = ExportKilledAt(dir, rows, signal, moment);
                EXPECT_TRUE(killed.Run.Signal == signal || killed.Run.Status == 0)
                    << "status " << killed.Run.Status << ", signal " << killed.Run.Signal << ": " << killed.Run.Err;
                ASSERT_EQ(killed.Left.count("index.yml"), 1u);
                const std::string& left = killed.Left.at("index.yml").Bytes;
                EXPECT_TRUE(left == kOldText || left == newText) << left.size() << " bytes";
                idx::TableIndexConfig read;
                EXPECT_TRUE(idx::DecodeIndexFile(left, read).ok());
                EXPECT_EQ(read.IndexMap.size(), left == kOldText ? 1u : static_cast<std::size_t>(tables));
                bool temporary = false;
                for (const auto& [name, file] : killed.Left) {
                    if (name == "index.yml") continue;
                    if (name == kOlderBackup) {
                        EXPECT_EQ(file.Bytes, "older\n");
                    } else if (name == kOldBackup) {
                        EXPECT_EQ(file.Bytes, kOldText);
                    } else {
                        EXPECT_TRUE(std::regex_match(name, std::regex("index\\.yml(_20230305_090702)?\\.tmp-[0-9]+")))
                            << name;
                        temporary = true;
                    }
                }
                EXPECT_EQ(killed.Left.count(kOlderBackup), 1u);
                if (left == newText) {
                    EXPECT_EQ(killed.Left.count(kOldBackup), 1u) << "the new file without a backup";
                }
                if (temporary && killed.Run.Signal == signal) ++cutShort;

                // What the kill left does not stop the next export.
                FakeServer server;
                UpToSnapshot(server).SendResultSet(testsupport::Columns(kSnapshotColumns), rows);
                testsupport::WriteAppYml(dir, server.Dsn());
                const ProgramRun next = testsupport::RunProgram(IDX_BINARY_PATH, {"export"}, dir);
                EXPECT_EQ(next.Status, 0) << next.Err;
                EXPECT_EQ(testsupport::ReadFileBytes(dir / "index.yml"), newText);
            }
        }
    }
    EXPECT_GT(cutShort, 0) << "no kill met the export half-way in 5 rounds";
}

#endif  // __linux__

}  // namespace
