// The file calls on Windows: what AppendToFile and CreateNewFile create,
// renaming over an existing file, hard links, modification times, wide
// (non-ASCII) paths.
#include <gtest/gtest.h>

#include <string>

#include "util/platform/platform.h"
#include "windows/windows_test_util.h"

namespace {

namespace platform = util::platform;

// Runs the platform file calls on real files in a temporary directory and checks the outcome by
// reading back, by Win32 calls and by the exact or leading text of error messages. Each test makes
// its own TempDirectory, which deletes what is left when the test ends. ReadFile turns a failed
// read into a test failure but still returns, so the caller's comparison runs too. Appending,
// renaming and reading times go through free functions, while creating new files and linking go
// through the call table from SystemFileCalls.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    const util::Status st = platform::ReadWholeFile(path, bytes);
    EXPECT_TRUE(st.ok()) << st.error().Message;
    return bytes;
}

TEST(WindowsFiles, AppendCreatesAnOrdinaryWritableFile) {
    testsupport::TempDirectory dir;
    const std::string path = dir.File("\xe7\xb4\xa2\xe5\xbc\x95.yml");  // 索引.yml
    const platform::AppendOutcome out = platform::AppendToFile(path, "a: 1\n");
    ASSERT_EQ(out.FailedAt, platform::AppendStage::Done) << out.Failure.Message;

    const std::wstring wide = testsupport::Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // Must come before the masks: the invalid value has every bit set and would look like a
    // read-only directory.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Anyone who could create it can write to it again and delete it.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    // This handle was opened without sharing, so left open it would make the next append fail.
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);

    // The second append finds the file present and must add to its end, not truncate it.
    EXPECT_EQ(platform::AppendToFile(path, "b: 2\n").FailedAt, platform::AppendStage::Done);
    EXPECT_EQ(ReadFile(path), "a: 1\nb: 2\n");
    EXPECT_TRUE(::DeleteFileW(wide.c_str())) << ::GetLastError();
}

TEST(WindowsFiles, AppendToADirectoryFailsAtOpen) {
    testsupport::TempDirectory dir;
    ASSERT_TRUE(::CreateDirectoryW(testsupport::Widen(dir.File("sub")).c_str(), nullptr));
    const platform::AppendOutcome out = platform::AppendToFile(dir.File("sub"), "x");
    EXPECT_EQ(out.FailedAt, platform::AppendStage::Open);
    // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
    EXPECT_EQ(out.Failure.Message.rfind("open " + dir.File("sub") + ": ", 0), 0u) << out.Failure.Message;
}

TEST(WindowsFiles, RenameReplacesAnExistingTarget) {
    testsupport::TempDirectory dir;
    const std::string from = dir.File("index.yml");
    const std::string to = dir.File("index.yml_20230305_090702");
    ASSERT_EQ(platform::AppendToFile(from, "new").FailedAt, platform::AppendStage::Done);
    // Different contents let the read after the rename tell a replaced target from one left alone.
    ASSERT_EQ(platform::AppendToFile(to, "old").FailedAt, platform::AppendStage::Done);

    const util::Status st = platform::RenameReplacing(from, to);
    ASSERT_TRUE(st.ok()) << st.error().Message;
    EXPECT_FALSE(platform::PathExists(from));
    EXPECT_EQ(ReadFile(to), "new");

    // The source is gone by now, so this rename must fail, and the target must keep its contents.
    const util::Status missing = platform::RenameReplacing(from, to);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().Message.rfind("rename " + from + " " + to + ": ", 0), 0u) << missing.error().Message;
    EXPECT_EQ(ReadFile(to), "new");
}

TEST(WindowsFiles, ModificationTimeInSecondsSince1970) {
    testsupport::TempDirectory dir;
    const std::string path = dir.File("index.yml");
    ASSERT_EQ(platform::AppendToFile(path, "x").FailedAt, platform::AppendStage::Done);

    // 2023-03-05 09:07:02 UTC, as a FILETIME (100 ns since 1601).
    const std::time_t when = 1678007222;
    ULARGE_INTEGER ticks;
    // 11644473600 is the number of seconds from 1601 to 1970. The sum, 13322480822 s, becomes 100
    // ns ticks, and 5000000 more add half a second: the expected result is still 1678007222, so
    // the fraction must be dropped, not rounded up.
    ticks.QuadPart = (static_cast<unsigned long long>(when) + 11644473600ULL) * 10000000ULL + 5000000;
    FILETIME ft{ticks.LowPart, ticks.HighPart};
    // Setting times needs only the right to write attributes, not data.
    HANDLE h = ::CreateFileW(testsupport::Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
    ::CloseHandle(h);

    const util::Result<std::time_t> got = platform::ModificationTime(path);
    ASSERT_TRUE(got.ok()) << got.error().Message;
    EXPECT_EQ(got.value(), when);
    EXPECT_FALSE(platform::ModificationTime(dir.File("missing")).ok());
}

// The export's whole new file: created only where nothing is, written,
// given a time, flushed and closed.
TEST(WindowsFiles, NewFileIsCreatedOnlyWhereNothingIs) {
    testsupport::TempDirectory dir;
    const platform::FileCalls& calls = platform::SystemFileCalls();
    const std::string path = dir.File("\xe7\xb4\xa2\xe5\xbc\x95.yml.tmp-1");  // 索引.yml.tmp-1
    util::Result<platform::OpenFile> file = calls.CreateNewFile(path);
    ASSERT_TRUE(file.ok()) << file.error().Message;
    // Tried while the first handle is still open: the answer must be that the file exists, not
    // that it is in use.
    const util::Result<platform::OpenFile> again = calls.CreateNewFile(path);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().Message, "open " + path + ": File exists");

    const std::time_t when = 1678007222;  // 2023-03-05 09:07:02 UTC
    EXPECT_TRUE(calls.WriteAll(*file, "TABLE_INDEX:\n").ok());
    // The time is set after the write, since a later write would move it on; the check after
    // closing shows that flushing and closing kept it.
    EXPECT_TRUE(calls.SetModificationTime(*file, when).ok());
    EXPECT_TRUE(calls.SyncFile(*file).ok());
    EXPECT_TRUE(calls.CloseFile(*file).ok());
    EXPECT_EQ(ReadFile(path), "TABLE_INDEX:\n");
    EXPECT_EQ(platform::ModificationTime(path).value(), when);
    const DWORD attributes = ::GetFileAttributesW(testsupport::Widen(path).c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY), 0u);
    // An empty name gives the directory's own path with a trailing backslash.
    EXPECT_TRUE(calls.SyncDirectory(dir.File("")).ok());
}

TEST(WindowsFiles, HardLinkIsASecondNameOfTheSameFile) {
    testsupport::TempDirectory dir;
    const platform::FileCalls& calls = platform::SystemFileCalls();
    const std::string path = dir.File("index.yml");
    const std::string link = dir.File("index.yml_20230305_090702");
    ASSERT_EQ(platform::AppendToFile(path, "old").FailedAt, platform::AppendStage::Done);
    const util::Status linked = calls.LinkFile(path, link);
    ASSERT_TRUE(linked.ok()) << linked.error().Message;
    EXPECT_EQ(ReadFile(link), "old");
    // Both names lead to one file, so they share its time as well as its contents.
    EXPECT_EQ(platform::ModificationTime(link).value(), platform::ModificationTime(path).value());

    const util::Status twice = calls.LinkFile(path, link);
    ASSERT_FALSE(twice.ok());
    // An existing link name is refused, unlike in RenameReplacing, which overwrites its target.
    EXPECT_EQ(twice.error().Message, "link " + path + " " + link + ": File exists");

    EXPECT_TRUE(calls.RemoveFile(path).ok());
    EXPECT_FALSE(platform::PathExists(path));
    // Removing one name leaves the data reachable through the other; it goes only with the last
    // name.
    EXPECT_EQ(ReadFile(link), "old");
    const util::Status removed = calls.RemoveFile(path);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().Message, "remove " + path + ": No such file or directory");
}

}  // namespace
