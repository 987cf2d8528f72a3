// Files as the platform calls make and read them: a new log or export file
// readable by its owner and the others (rw-r--r-- under the usual umask),
// and a file read whole, whatever its size against the read buffer.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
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
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(appended.FailedAt, platform::AppendStage::Done) << appended.Failure.Message;
    EXPECT_TRUE(readStatus.ok()) << readStatus.error().Message;
    EXPECT_EQ(read, "line\n");
    EXPECT_TRUE(created.ok()) << created.error().Message;
    EXPECT_TRUE(closed);
#endif
}

TEST(PlatformFiles, ReadWholeFileReadsEveryByte) {
    testsupport::TempWorkDir dir;
    // Larger sizes first: a read that stops after its first buffer shows
    // there before an empty file is read.
    for (const std::size_t size :
         {std::size_t{200000}, std::size_t{65537}, std::size_t{65536}, std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        std::ofstream("file.bin", std::ios::binary | std::ios::trunc) << bytes;
        std::string read = "left over";
        ASSERT_TRUE(platform::ReadWholeFile("file.bin", read).ok());
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes);
    }
}

}  // namespace
