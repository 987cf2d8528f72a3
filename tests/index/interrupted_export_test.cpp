// An export interrupted by SIGINT, SIGTERM or SIGHUP after each of its file
// calls in turn: the process dies of the signal, and the directory holds
// the old index.yml and its backups as they were, or (once the new file
// took the name) the new index.yml and the old one's backup; never a
// temporary file. Each run is a child process that watches the interrupts
// as idxcheck does; the signal is sent to it from within a file call.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "index/export.h"
#include "support/files_and_times.h"
#include "support/snapshot_rows.h"
#include "support/temp_dir.h"
#include "util/platform/interrupt.h"
#include "util/platform/platform.h"

namespace {

namespace fs = std::filesystem;
namespace platform = util::platform;
using testsupport::DirEntry;

const std::time_t kOldTime = testsupport::LocalTimeT(2023, 3, 5, 9, 7, 2);
const char* const kOldBackup = "index.yml_20230305_090702";
const char* const kNewText = "TABLE_INDEX:\n  t:\n    i: a,b\n";

// The file calls, counted; after the call numbered `stopAfter` (from 1),
// `signal` is sent to the process and the call returns once the watcher has
// taken it, so that the export meets it before its next step. The names of
// the calls made are kept (the clean run tells from them where the new file
// takes its name).
struct CallPlan {
    int StopAfter = 0;  // 0: never
    int Signal = 0;
    int Made = 0;
    std::vector<std::string> Names;
    bool HardLinks = true;
};
CallPlan plan;

const platform::FileCalls& Real() { return platform::SystemFileCalls(); }

void AfterCall(const char* name) {
    plan.Names.emplace_back(name);
    if (++plan.Made != plan.StopAfter) return;
    ::kill(::getpid(), plan.Signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::Interruption() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

template <auto Member, const char* Name>
struct Counted;
template <class R, class... A, R (*platform::FileCalls::*Member)(A...), const char* Name>
struct Counted<Member, Name> {
    static R Call(A... args) {
        R result = (Real().*Member)(args...);
        AfterCall(Name);
        return result;
    }
};

constexpr char kExists[] = "exists", kModificationTime[] = "modification time", kRead[] = "read", kCreate[] = "create",
               kWrite[] = "write", kSetTime[] = "set time", kSync[] = "sync", kClose[] = "close", kLink[] = "link",
               kRename[] = "rename", kRemove[] = "remove", kSyncDirectory[] = "sync directory";

util::Status NoLink(const std::string& existing, const std::string& link) {
    AfterCall(kLink);
    return util::Error("link " + existing + " " + link + ": Operation not permitted");
}

platform::FileCalls CountedCalls(bool hardLinks) {
    using C = platform::FileCalls;
    C calls = Real();
    calls.Exists = Counted<&C::Exists, kExists>::Call;
    calls.ModificationTime = Counted<&C::ModificationTime, kModificationTime>::Call;
    calls.ReadWholeFile = Counted<&C::ReadWholeFile, kRead>::Call;
    calls.CreateNewFile = Counted<&C::CreateNewFile, kCreate>::Call;
    calls.WriteAll = Counted<&C::WriteAll, kWrite>::Call;
    calls.SetModificationTime = Counted<&C::SetModificationTime, kSetTime>::Call;
    calls.SyncFile = Counted<&C::SyncFile, kSync>::Call;
    calls.CloseFile = Counted<&C::CloseFile, kClose>::Call;
    calls.LinkFile = hardLinks ? Counted<&C::LinkFile, kLink>::Call : NoLink;
    calls.RenameReplacing = Counted<&C::RenameReplacing, kRename>::Call;
    calls.RemoveFile = Counted<&C::RemoveFile, kRemove>::Call;
    calls.SyncDirectory = Counted<&C::SyncDirectory, kSyncDirectory>::Call;
    return calls;
}

// The export as idxcheck runs it: interrupts watched first; a run that was
// interrupted ends by the signal, whether the export failed for it or got
// through.
void ExportAsTheProgramDoes() {
    // As a shell starts it in the foreground, whatever the test run ignores.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    platform::WatchInterrupts([](int) {});
    const util::Status exported =
        idx::ExportIndexes(testsupport::LiveIndexesOf({idx::IndexInfo{"t", "i", "a,b"}}), CountedCalls(plan.HardLinks));
    if (const int signal = platform::Interruption(); signal != 0) platform::EndByInterrupt(signal);
    platform::ExitAtOnce(exported ? 0 : 1);
}

struct Start {
    const char* Name;
    bool OldFiles;   // an index.yml last written at kOldTime, and an older backup
    bool HardLinks;  // else the backup is a copy
};

void Prepare(const Start& start) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    if (!start.OldFiles) return;
    testsupport::WriteFileBytes("index.yml", "old\n");
    testsupport::SetModified("index.yml", kOldTime);
    testsupport::WriteFileBytes("index.yml_20220101_000000", "older\n");
    testsupport::SetModified("index.yml_20220101_000000", testsupport::LocalTimeT(2022, 1, 1, 0, 0, 0));
}

// The calls of a run that nobody interrupts, made in this process.
std::vector<std::string> CleanRun(const Start& start) {
    Prepare(start);
    plan = CallPlan{};
    plan.HardLinks = start.HardLinks;
    const util::Status exported =
        idx::ExportIndexes(testsupport::LiveIndexesOf({idx::IndexInfo{"t", "i", "a,b"}}), CountedCalls(plan.HardLinks));
    EXPECT_TRUE(exported) << exported.error().Message;
    return plan.Names;
}

TEST(InterruptedExport, AfterEveryFileCallTheOldFilesOrTheNewOneAndNoTemporaryFile) {
#ifdef IDX_UNDER_EMULATOR
    GTEST_SKIP() << "a child forked from the test, which starts a thread and is then signalled, can hang inside "
                    "qemu-user; the programs' own interrupt tests run here, these natively";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    testsupport::TempWorkDir dir;
    const Start starts[] = {
        {"over an old index.yml", true, true},
        {"over an old index.yml, without hard links", true, false},
        {"without an index.yml", false, true},
    };
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int runs = 0;
    for (const Start& start : starts) {
        SCOPED_TRACE(start.Name);
        const std::vector<std::string> calls = CleanRun(start);
        // The new file takes its name with the last rename.
        std::size_t named = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == kRename) named = i + 1;
        }
        ASSERT_GT(named, 0u);
        for (int stopAfter = 1; stopAfter <= static_cast<int>(calls.size()); ++stopAfter) {
            const int signal = signals[stopAfter % 3];
            SCOPED_TRACE("signal " + std::to_string(signal) + " after call " + std::to_string(stopAfter) + " (" +
                         calls[stopAfter - 1] + ")");
            Prepare(start);
            const std::map<std::string, DirEntry> before = testsupport::Listing();
            plan = CallPlan{stopAfter, signal, 0, {}, start.HardLinks};
            EXPECT_EXIT(ExportAsTheProgramDoes(), ::testing::KilledBySignal(signal), "");
            ++runs;

            std::map<std::string, DirEntry> left = testsupport::Listing();
            for (const auto& [name, entry] : left) {
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
            }
            if (static_cast<std::size_t>(stopAfter) < named) {
                EXPECT_EQ(left, before);
                continue;
            }
            ASSERT_EQ(left.count("index.yml"), 1u);
            EXPECT_EQ(left["index.yml"].Bytes, kNewText);
            left.erase("index.yml");
            std::map<std::string, DirEntry> kept = before;
            if (start.OldFiles) {
                kept.erase("index.yml");
                kept[kOldBackup] = DirEntry{"old\n", kOldTime, ""};
            }
            EXPECT_EQ(left, kept);
        }
    }
    EXPECT_GT(runs, 30);
}

}  // namespace

#endif  // _WIN32
