#include "util/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "util/platform/platform.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) { return testsupport::ReadFileBytes(p); }

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the path keeps the tests of this fixture out of each other's
        // directories.
        dir_ = fs::temp_directory_path() /
               ("idx-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left this directory behind. Old content would break
        // the tests that expect a missing file, so it goes first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(FileHelpers, AppendCreatesThenAppendsInCallOrder) {
    const std::string path = Path("index.yml");
    EXPECT_TRUE(util::AppendFile(path, "TABLE_INDEX:\n"));
    EXPECT_EQ(ReadAll(path), "TABLE_INDEX:\n");
    EXPECT_TRUE(util::AppendFile(path, "  t:\n"));
    // Appending nothing still succeeds and leaves the bytes as they were.
    EXPECT_TRUE(util::AppendFile(path, ""));
    EXPECT_EQ(ReadAll(path), "TABLE_INDEX:\n  t:\n");
#ifndef _WIN32
    // The group and others bits have their own meaning only on POSIX systems. There the new file
    // must be writable by its owner and by nobody else.
    const auto perms = fs::status(path).permissions();
    EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
#endif
}

TEST_F(FileHelpers, AppendKeepsExistingContent) {
    const std::string path = Path("old.txt");
    std::ofstream(path, std::ios::binary) << "old";
    EXPECT_TRUE(util::AppendFile(path, "+new"));
    EXPECT_EQ(ReadAll(path), "old+new");
}

TEST_F(FileHelpers, AppendFailureIsOneLogLineAndCreatesNothing) {
    struct Case {
        const char* Name;
        std::string Path;
    };
    const Case cases[] = {
        {"missing directory", Path("nodir/index.yml")},
        {"path is a directory", dir_.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new capture for each case keeps the line count below to this one failure.
        testsupport::CaptureOutput captured;
        EXPECT_FALSE(util::AppendFile(c.Path, "x"));
        const std::string err = captured.Stop();
        // The time in front and the system's reason after the last colon vary, so only the fixed
        // middle part with the path is compared.
        EXPECT_NE(err.find(" 打开文件错误: open " + c.Path + ": "), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // A failed append must not create the parent directory on the way.
    EXPECT_FALSE(fs::exists(dir_ / "nodir"));
}

TEST_F(FileHelpers, IsExist) {
    std::ofstream(Path("f")) << "x";
    EXPECT_TRUE(util::IsExist(Path("f")));
    EXPECT_TRUE(util::IsExist(dir_.string()));
    EXPECT_FALSE(util::IsExist(Path("missing")));
    EXPECT_FALSE(util::IsExist(Path("missing/deeper")));
}

#ifndef _WIN32
// The export's new files are made only where nothing is: a file or a link
// planted at the name fails the call, and the link's target is not touched.
TEST_F(FileHelpers, NewFileIsNotMadeThroughWhatIsAlreadyThere) {
    const util::platform::FileCalls& calls = util::platform::SystemFileCalls();
    std::ofstream(Path("target")) << "keep";
    fs::create_symlink(Path("target"), Path("link"));
    fs::create_symlink(Path("missing"), Path("dangling"));
    std::ofstream(Path("file")) << "keep";
    for (const char* name : {"link", "dangling", "file"}) {
        SCOPED_TRACE(name);
        const util::Result<util::platform::OpenFile> file = calls.CreateNewFile(Path(name));
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().Message, "open " + Path(name) + ": File exists");
    }
    EXPECT_EQ(ReadAll(Path("target")), "keep");
    EXPECT_EQ(ReadAll(Path("file")), "keep");
    EXPECT_FALSE(fs::exists(Path("missing")));
}
#endif

}  // namespace
