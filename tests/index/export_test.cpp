#include "index/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/snapshot_rows.h"
#include "support/temp_dir.h"
#include "util/log.h"
#include "util/platform/platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::DirEntry;
using testsupport::Listing;
using testsupport::LocalTimeT;
using testsupport::SetModified;

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

// The arguments are views, so the text behind them must outlive the use of the entry; the tests
// here pass literals or strings held by their case table.
idx::IndexInfo Entry(std::string_view t, std::string_view i, std::string_view c) { return idx::IndexInfo{t, i, c}; }

namespace platform = util::platform;

// Runs the export, which must fail; gives its failure's text and what it
// logged on the way.
struct FailedExport {
    std::string Message;
    std::string Log;
};
FailedExport ExportThatFails(const idx::LiveIndexes& live,
                             const platform::FileCalls& calls = platform::SystemFileCalls()) {
    testsupport::CaptureOutput stderrText;
    const util::Status exported = idx::ExportIndexes(live, calls);
    std::string log = stderrText.Stop();
    EXPECT_FALSE(exported.ok());
    return {exported ? std::string() : exported.error().Message, std::move(log)};
}

TEST(BackupName, LocalTimeZeroPadded) {
    // Month, day, hour, minute and second are all below ten here, so a missing zero would show:
    // 9:07:02 must become 090702.
    EXPECT_EQ(idx::BackupName(LocalTimeT(2023, 3, 5, 9, 7, 2)), "index.yml_20230305_090702");
    EXPECT_EQ(idx::BackupName(LocalTimeT(1999, 12, 31, 23, 59, 59)), "index.yml_19991231_235959");
}

TEST(IndexFileLines, HeadTablesAndIndexesInSnapshotOrder) {
    const idx::LiveIndexes live = testsupport::LiveIndexesOf({
        Entry("t_order", "idx_user", "user_id"),
        Entry("t_item", "uk_sku", "sku"),
        Entry("t_order", "idx_b", "b,a"),
        Entry("t_order", "idx_a", "a"),
    });
    std::string file;
    for (const std::string& line : idx::IndexFileLines(live)) file += line;
    EXPECT_EQ(file,
              "TABLE_INDEX:\n"
              "  t_item:\n"
              "    uk_sku: sku\n"
              "  t_order:\n"
              "    idx_user: user_id\n"
              "    idx_b: b,a\n"
              "    idx_a: a\n");
}

// Two exports of one layout are the same file: the tables come in byte order
// of their names (capitals before small letters, a name before its
// extensions, non-ASCII last), in whichever order the server sends them, and
// each table's indexes in the order of its rows.
TEST(IndexFileLines, TablesInByteOrderOfTheirNamesWhateverTheRowOrder) {
    std::vector<std::vector<idx::IndexInfo>> tables = {
        {Entry("t", "k", "a")},   {Entry("t_a", "idx_b", "b"), Entry("t_a", "idx_a", "a")},
        {Entry("T_b", "k", "a")}, {Entry("订单", "索引", "编号")},
        {Entry("Z", "k", "a,b")},
    };
    const std::string expected =
        "TABLE_INDEX:\n"
        "  T_b:\n"
        "    k: a\n"
        "  Z:\n"
        "    k: a,b\n"
        "  t:\n"
        "    k: a\n"
        "  t_a:\n"
        "    idx_b: b\n"
        "    idx_a: a\n"
        "  订单:\n"
        "    索引: 编号\n";
    std::sort(tables.begin(), tables.end(),
              [](const auto& a, const auto& b) { return a[0].TableName < b[0].TableName; });
    int orders = 0;
    do {
        std::vector<idx::IndexInfo> rows;
        for (const auto& table : tables) rows.insert(rows.end(), table.begin(), table.end());
        std::string file;
        for (const std::string& line : idx::IndexFileLines(testsupport::LiveIndexesOf(rows))) file += line;
        ASSERT_EQ(file, expected) << "row order " << orders;
        ++orders;
    } while (std::next_permutation(tables.begin(), tables.end(),
                                   [](const auto& a, const auto& b) { return a[0].TableName < b[0].TableName; }));
    EXPECT_EQ(orders, 120);
}

TEST(IndexFileLines, EmptySnapshotIsTheHeadAlone) {
    // The head line is written even without tables, so the file is never empty.
    EXPECT_EQ(idx::IndexFileLines({}), std::vector<std::string>{"TABLE_INDEX:\n"});
}

TEST(IndexFileLines, KeysPastYamlsImplicitLimitAreWrittenExplicitly) {
    // YAML reads "key: value" only for a key of at most 1,024 characters as
    // written, quotes and escapes included; counted in characters, not bytes.
    const std::string e = "\xc3\xa9";  // é, two bytes
    const auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* Name;
        std::string Key;
        std::string Table;  // the lines of a table with that name
        std::string Index;  // ... of an index with that name and the column list "a,b"
    };
    const std::string k1024(1024, 'k'), k1025(1025, 'k');
    const Case cases[] = {
        {"1,024 characters", k1024, "  " + k1024 + ":\n", "    " + k1024 + ": a,b\n"},
        {"1,025 characters", k1025, "  ? " + k1025 + "\n  :\n", "    ? " + k1025 + "\n    : a,b\n"},
        {"1,024 two-byte characters", repeat(e, 1024), "  " + repeat(e, 1024) + ":\n",
         "    " + repeat(e, 1024) + ": a,b\n"},
        {"1,025 two-byte characters", repeat(e, 1025), "  ? " + repeat(e, 1025) + "\n  :\n",
         "    ? " + repeat(e, 1025) + "\n    : a,b\n"},
        {"quotes take it past the limit", " " + std::string(1022, 'k'),
         "  ? \" " + std::string(1022, 'k') + "\"\n  :\n", "    ? \" " + std::string(1022, 'k') + "\"\n    : a,b\n"},
        {"a final colon is quoted after '?'", std::string(1030, 'k') + ":",
         "  ? \"" + std::string(1030, 'k') + ":\"\n  :\n", "    ? \"" + std::string(1030, 'k') + ":\"\n    : a,b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> lines =
            idx::IndexFileLines(testsupport::LiveIndexesOf({Entry(c.Key, c.Key, "a,b")}));
        std::string file;
        for (const std::string& line : lines) file += line;
        EXPECT_EQ(file, "TABLE_INDEX:\n" + c.Table + c.Index);
        for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per entry";
    }
}

class ExportInDir : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no index.yml or backup carries over from one
    // test to the next.
    testsupport::TempWorkDir dir_;
};

const std::time_t kOldTime = LocalTimeT(2023, 3, 5, 9, 7, 2);
const char* const kOldBackup = "index.yml_20230305_090702";
const char* const kNewText = "TABLE_INDEX:\n  t:\n    i: a,b\n";
idx::LiveIndexes NewLayout() { return testsupport::LiveIndexesOf({Entry("t", "i", "a,b")}); }

// An old index.yml last written at kOldTime, and an older backup of its own.
void WriteOldFiles() {
    testsupport::WriteFileBytes("index.yml", "old\n");
    SetModified("index.yml", kOldTime);
    testsupport::WriteFileBytes("index.yml_20220101_000000", "older\n");
    SetModified("index.yml_20220101_000000", LocalTimeT(2022, 1, 1, 0, 0, 0));
}

TEST_F(ExportInDir, WithoutOldFileMakesNoBackup) {
    ASSERT_TRUE(idx::ExportIndexes(NewLayout()).ok());
    EXPECT_EQ(ReadAll("index.yml"), kNewText);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(ExportInDir, OldFileKeptUnderItsModificationTime) {
    WriteOldFiles();
    testsupport::WriteFileBytes(kOldBackup, "a backup of the same second\n");

    ASSERT_TRUE(idx::ExportIndexes({}).ok());
    std::map<std::string, DirEntry> after = Listing();
    EXPECT_EQ(after[kOldBackup], (DirEntry{"old\n", kOldTime, ""}));
    EXPECT_EQ(after["index.yml"].Bytes, "TABLE_INDEX:\n");
    EXPECT_EQ(after.size(), 3u);  // index.yml, its backup, the older backup
}

TEST_F(ExportInDir, NewFileTakesTheCreationMaskAndTheBackupKeepsItsBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits beyond read-only; WindowsFiles tests the attributes";
#else
    WriteOldFiles();
    fs::permissions("index.yml", fs::perms::owner_read | fs::perms::owner_write);
    const ::mode_t previous = ::umask(027);
    const util::Status exported = idx::ExportIndexes(NewLayout());
    ::umask(previous);
    ASSERT_TRUE(exported.ok()) << exported.error().Message;
    EXPECT_EQ(fs::status("index.yml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::status(kOldBackup).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// Clears the directory, writes the old files and lets `prepare` (if any)
// change them; then the export through `calls` must fail, log nothing and
// leave the directory as it was. Gives its failure's text.
std::string ExportThatFailsOverTheOldFiles(const platform::FileCalls& calls, void (*prepare)() = nullptr) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    WriteOldFiles();
    if (prepare != nullptr) prepare();
    const std::map<std::string, DirEntry> before = Listing();
    const FailedExport failed = ExportThatFails(NewLayout(), calls);
    EXPECT_EQ(failed.Log, "");
    EXPECT_EQ(Listing(), before);
    return failed.Message;
}

// Failures of the real file system: the fatal text names the cause, nothing
// is logged, and the directory is as it was.
TEST_F(ExportInDir, FileSystemFailuresLeaveTheFilesAsTheyWere) {
    struct Case {
        const char* Name;
        void (*Prepare)();
        const char* Message;  // a pattern
    };
    const Case cases[] = {
        {"a non-empty directory under the backup name",
         [] {
             fs::create_directory(kOldBackup);
             testsupport::WriteFileBytes(fs::path(kOldBackup) / "keep", "x");
         },
         "备份index.yml失败:rename index.yml_20230305_090702\\.tmp-[0-9]+ index.yml_20230305_090702: .+"},
        {"index.yml is a directory",
         [] {
             fs::remove("index.yml");
             fs::create_directory("index.yml");
         },
         "备份index.yml失败:(read|open) index.yml: .+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string message = ExportThatFailsOverTheOldFiles(platform::SystemFileCalls(), c.Prepare);
        EXPECT_TRUE(std::regex_match(message, std::regex(c.Message))) << message;
    }
}

// The file calls made to fail one at a time: the injected error names the
// call and the path, as the system's do.
const platform::FileCalls& Real() { return platform::SystemFileCalls(); }
bool IsTemporary(const std::string& path) { return path.rfind("index.yml.tmp-", 0) == 0; }
bool IsBackupCopy(const std::string& path) {
    return path.rfind("index.yml_", 0) == 0 && path.find(".tmp-") != std::string::npos;
}
util::Error Injected(std::string_view call, const std::string& path) {
    return util::Error(std::string(call) + " " + path + ": injected fault");
}
// No hard links, as on FAT: the backup is a copy.
void NoHardLinks(platform::FileCalls& calls) {
    calls.LinkFile = [](const std::string& existing, const std::string& link) -> util::Status {
        return Injected("link", existing + " " + link);
    };
}

// Each call made to fail for the files whose path `Of` picks (for a rename,
// the file renamed), the others left to the system. A close fails after the
// file is closed.
using PathTest = bool (*)(const std::string&);
template <PathTest Of>
void FailCreate(platform::FileCalls& calls) {
    calls.CreateNewFile = [](const std::string& path) -> util::Result<platform::OpenFile> {
        if (Of(path)) return Injected("open", path);
        return Real().CreateNewFile(path);
    };
}
template <PathTest Of>
void FailWrite(platform::FileCalls& calls) {
    calls.WriteAll = [](const platform::OpenFile& file, std::string_view bytes) -> util::Status {
        if (Of(file.Path)) return Injected("write", file.Path);
        return Real().WriteAll(file, bytes);
    };
}
template <PathTest Of>
void FailSync(platform::FileCalls& calls) {
    calls.SyncFile = [](const platform::OpenFile& file) -> util::Status {
        if (Of(file.Path)) return Injected("fsync", file.Path);
        return Real().SyncFile(file);
    };
}
template <PathTest Of>
void FailClose(platform::FileCalls& calls) {
    calls.CloseFile = [](const platform::OpenFile& file) -> util::Status {
        const util::Status closed = Real().CloseFile(file);
        if (Of(file.Path)) return Injected("close", file.Path);
        return closed;
    };
}
template <PathTest Of>
void FailRename(platform::FileCalls& calls) {
    calls.RenameReplacing = [](const std::string& from, const std::string& to) -> util::Status {
        if (Of(from)) return Injected("rename", from + " " + to);
        return Real().RenameReplacing(from, to);
    };
}

struct FileFault {
    const char* Step;
    void (*Inject)(platform::FileCalls&);
    bool WithoutHardLinks;  // the backup is a copy (NoHardLinks)
    const char* Message;    // the text before the injected error
};
const FileFault kFileFaults[] = {
    {"create the temporary file", FailCreate<IsTemporary>, false, "打开文件错误:"},
    {"write it", FailWrite<IsTemporary>, false, "写入文件错误:"},
    {"flush it to the disk", FailSync<IsTemporary>, false, "写入文件错误:"},
    {"close it", FailClose<IsTemporary>, false, "写入文件错误:"},
    {"read the old file's modification time",
     [](platform::FileCalls& calls) {
         calls.ModificationTime = [](const std::string& path) -> util::Result<std::time_t> {
             return Injected("stat", path);
         };
     },
     false, "备份index.yml失败:"},
    {"give the old file its backup name", FailRename<IsBackupCopy>, false, "备份index.yml失败:"},
    {"without hard links: read the old file",
     [](platform::FileCalls& calls) {
         calls.ReadWholeFile = [](const std::string& path, std::string& bytes) -> util::Status {
             bytes = "ol";
             return Injected("read", path);
         };
     },
     true, "备份index.yml失败:"},
    {"without hard links: create the copy", FailCreate<IsBackupCopy>, true, "备份index.yml失败:"},
    {"without hard links: write the copy", FailWrite<IsBackupCopy>, true, "备份index.yml失败:"},
    {"without hard links: give the copy the old file's time",
     [](platform::FileCalls& calls) {
         calls.SetModificationTime = [](const platform::OpenFile& file, std::time_t) -> util::Status {
             return Injected("utimens", file.Path);
         };
     },
     true, "备份index.yml失败:"},
    {"without hard links: flush the copy", FailSync<IsBackupCopy>, true, "备份index.yml失败:"},
    {"without hard links: close the copy", FailClose<IsBackupCopy>, true, "备份index.yml失败:"},
    {"rename the new file over index.yml", FailRename<IsTemporary>, false, "导出index.yml失败:"},
};

TEST_F(ExportInDir, FaultAtEachFileStepLeavesTheFilesAsTheyWere) {
    for (const FileFault& fault : kFileFaults) {
        SCOPED_TRACE(fault.Step);
        platform::FileCalls calls = Real();
        if (fault.WithoutHardLinks) NoHardLinks(calls);
        fault.Inject(calls);

        const std::string message = ExportThatFailsOverTheOldFiles(calls);
        EXPECT_EQ(message.rfind(fault.Message, 0), 0u) << message;
        EXPECT_TRUE(std::regex_match(message, std::regex("[^\n]+ index\\.yml[^\n]*: injected fault"))) << message;
    }
}

// The one step after which nothing is taken back: the new file is in place,
// whole, and may not outlive a crash; the run says so.
TEST_F(ExportInDir, DirectoryThatCannotBeFlushedFailsTheExportWithTheNewFileInPlace) {
    WriteOldFiles();
    platform::FileCalls calls = Real();
    calls.SyncDirectory = [](const std::string& directory) -> util::Status { return Injected("fsync", directory); };
    const FailedExport failed = ExportThatFails(NewLayout(), calls);
    EXPECT_EQ(failed.Message, "导出index.yml失败:fsync .: injected fault");
    EXPECT_EQ(failed.Log, "");
    std::map<std::string, DirEntry> after = Listing();
    EXPECT_EQ(after["index.yml"].Bytes, kNewText);
    EXPECT_EQ(after[kOldBackup], (DirEntry{"old\n", kOldTime, ""}));
    EXPECT_EQ(after.size(), 3u);
}

TEST_F(ExportInDir, WithoutHardLinksTheBackupIsACopyWithTheOldTime) {
    WriteOldFiles();
    platform::FileCalls calls = Real();
    NoHardLinks(calls);
    const util::Status exported = idx::ExportIndexes(NewLayout(), calls);
    ASSERT_TRUE(exported.ok()) << exported.error().Message;
    std::map<std::string, DirEntry> after = Listing();
    EXPECT_EQ(after[kOldBackup], (DirEntry{"old\n", kOldTime, ""}));
    EXPECT_EQ(after["index.yml"].Bytes, kNewText);
    EXPECT_EQ(after.size(), 3u);
}

// What a run killed on the way leaves, and what the next run makes of it: a
// temporary file of a process with this id (ids are reused), and a backup
// that is still a second name of index.yml.
TEST_F(ExportInDir, LeftoversOfAKilledRunDoNotStopTheNext) {
    WriteOldFiles();
    const std::string pid = std::to_string(platform::ProcessId());
    testsupport::WriteFileBytes("index.yml.tmp-" + pid, "TABLE_IN");
    fs::create_hard_link("index.yml", kOldBackup);
    testsupport::WriteFileBytes(std::string(kOldBackup) + ".tmp-" + pid, "ol");

    const util::Status exported = idx::ExportIndexes(NewLayout());
    ASSERT_TRUE(exported.ok()) << exported.error().Message;
    std::map<std::string, DirEntry> after = Listing();
    EXPECT_EQ(after["index.yml"].Bytes, kNewText);
    EXPECT_EQ(after[kOldBackup], (DirEntry{"old\n", kOldTime, ""}));
    EXPECT_EQ(after.size(), 3u);
}

// A link named index.yml is itself the old file: it becomes the backup,
// pointing where it pointed, and a regular file takes its name. What it
// points to is left as it was.
TEST_F(ExportInDir, IndexFileThatIsALinkBecomesTheBackup) {
#ifdef _WIN32
    GTEST_SKIP() << "creating a symbolic link on Windows needs a privilege (or developer mode) that a test run "
                    "cannot count on";
#else
    fs::create_directory("ref");
    testsupport::WriteFileBytes("ref/index.yml", "old\n");
    SetModified("ref/index.yml", kOldTime);
    fs::create_symlink("ref/index.yml", "index.yml");

    const util::Status exported = idx::ExportIndexes(NewLayout());
    ASSERT_TRUE(exported.ok()) << exported.error().Message;
    EXPECT_FALSE(fs::is_symlink("index.yml"));
    EXPECT_EQ(ReadAll("index.yml"), kNewText);
    ASSERT_TRUE(fs::is_symlink(kOldBackup));
    EXPECT_EQ(fs::read_symlink(kOldBackup), "ref/index.yml");
    EXPECT_EQ(Listing("ref"), (std::map<std::string, DirEntry>{{"index.yml", {"old\n", kOldTime, ""}}}));
    EXPECT_EQ(Listing().size(), 3u);  // index.yml, the backup, ref
#endif
}

TEST_F(ExportInDir, DanglingLinkIsReplacedWithoutBackup) {
#ifdef _WIN32
    GTEST_SKIP() << "creating a symbolic link on Windows needs a privilege (or developer mode) that a test run "
                    "cannot count on";
#else
    fs::create_symlink("missing-dir/index.yml", "index.yml");
    const util::Status exported = idx::ExportIndexes(NewLayout());
    ASSERT_TRUE(exported.ok()) << exported.error().Message;
    EXPECT_EQ(Listing(), (std::map<std::string, DirEntry>{
                             {"index.yml", {kNewText, platform::ModificationTime("index.yml").value(), ""}}}));
    EXPECT_FALSE(fs::exists("missing-dir"));
#endif
}

}  // namespace
