// Files as the platform calls make and read them: a new log or export file
// readable by its owner and the others (rw-r--r-- under the usual umask),
// and a file read whole, whatever its size against the read buffer.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "util/platform/platform.h"

namespace {

namespace platform = util::platform;

TEST(PlatformFiles, NewFilesAreReadWriteForTheOwnerAndReadableByAll) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    testsupport::TempWorkDir dir;
    const mode_t previous = ::umask(022);
    const platform::AppendOutcome appended = platform::AppendToFile("appended.log", "line\n");
    auto created = platform::CreateNewFile("created.yml");
    ::umask(previous);
    ASSERT_EQ(appended.FailedAt, platform::AppendStage::Done) << appended.Failure.Message;
    ASSERT_TRUE(created.ok()) << created.error().Message;
    ASSERT_TRUE(platform::CloseFile(created.value()).ok());
    for (const char* name : {"appended.log", "created.yml"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(name, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
#endif
}

// A program started with its standard input closed (idxcheck <&-, as some
// schedulers do) gets descriptor 0 for the first file it opens.
TEST(PlatformFiles, DescriptorZeroIsAFileLikeAnyOther) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX descriptors";
#else
    testsupport::TempWorkDir dir;
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    const platform::AppendOutcome appended = platform::AppendToFile("appended.log", "line\n");
    std::string read;
    const util::Status readStatus = platform::ReadWholeFile("appended.log", read);
    auto created = platform::CreateNewFile("created.yml");
    const bool closed = created.ok() && platform::CloseFile(created.value()).ok();
    const util::Status synced = platform::SyncDirectory(".");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(appended.FailedAt, platform::AppendStage::Done) << appended.Failure.Message;
    EXPECT_TRUE(readStatus.ok()) << readStatus.error().Message;
    EXPECT_EQ(read, "line\n");
    EXPECT_TRUE(created.ok()) << created.error().Message;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(synced.ok()) << synced.error().Message;
#endif
}

// The time a replaced file is given is the second asked for, exactly: a
// file compared by its time (make, a copy that keeps times) sees the same.
TEST(PlatformFiles, ModificationTimeIsTheSecondGiven) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX stat times";
#else
    testsupport::TempWorkDir dir;
    auto created = platform::CreateNewFile("timed.yml");
    ASSERT_TRUE(created.ok()) << created.error().Message;
    const util::Status set = platform::SetModificationTime(created.value(), 1'600'000'000);
    ASSERT_TRUE(platform::CloseFile(created.value()).ok());
    ASSERT_TRUE(set.ok()) << set.error().Message;
    struct stat st {};
    ASSERT_EQ(::stat("timed.yml", &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    auto modified = platform::ModificationTime("timed.yml");
    ASSERT_TRUE(modified.ok());
    EXPECT_EQ(modified.value(), 1'600'000'000);
#endif
}

// A file system that cannot sync a directory (fsync gives EINVAL, as /proc
// does on Linux; some network file systems too) is no failure of the
// export: there is nothing to make durable there. A directory that is not
// there is one.
TEST(PlatformFiles, DirectorySyncWhereTheFileSystemHasNone) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX directory sync";
#else
    if (!std::filesystem::exists("/proc/self")) GTEST_SKIP() << "this system has no /proc";
    const util::Status proc = platform::SyncDirectory("/proc");
    EXPECT_TRUE(proc.ok()) << proc.error().Message;
    const util::Status missing = platform::SyncDirectory("/nonexistent-idxcheck-dir");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().Message.starts_with("open /nonexistent-idxcheck-dir: ")) << missing.error().Message;
#endif
}

TEST(PlatformFiles, FilesWrittenAndReadWhole) {
    testsupport::TempWorkDir dir;
    // Larger sizes first: a read that stops after its first buffer shows
    // there before an empty file is read.
    for (const std::size_t size :
         {std::size_t{200000}, std::size_t{65537}, std::size_t{65536}, std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        // Written with the platform's own calls, a one-byte write among them.
        const std::string name = "file" + std::to_string(size) + ".bin";
        auto file = platform::CreateNewFile(name);
        ASSERT_TRUE(file.ok()) << file.error().Message;
        const util::Status written = platform::WriteAll(file.value(), bytes);
        ASSERT_TRUE(platform::CloseFile(file.value()).ok());
        ASSERT_TRUE(written.ok()) << written.error().Message;
        std::string read = "left over";
        ASSERT_TRUE(platform::ReadWholeFile(name, read).ok());
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes);
    }
}

}  // namespace
