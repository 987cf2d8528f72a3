// The directory flushed after a file is replaced is the one that holds it,
// so that the rename is what becomes durable: the working directory for a
// bare name, the path's own directory otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/replace_file.h"

namespace {

std::vector<std::string>& Synced() {
    static std::vector<std::string> synced;
    return synced;
}

util::Status RecordSync(const std::string& directory) {
    Synced().push_back(directory);
    return {};
}

TEST(ReplaceFileDirectory, TheFilesOwnDirectoryIsFlushed) {
    testsupport::TempWorkDir dir;
    std::filesystem::create_directories("sub/deeper");
    const std::string absolute = (dir.Path() / "sub").string();
    struct Case {
        std::string Path;
        std::string Directory;
    };
    const Case cases[] = {
        {"index.yml", "."},
        {"sub/index.yml", "sub"},
        {"sub/deeper/index.yml", "sub/deeper"},
        {absolute + "/index.yml", absolute},
    };
    util::platform::FileCalls calls = util::platform::SystemFileCalls();
    calls.SyncDirectory = RecordSync;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        Synced().clear();
        const util::ReplaceOutcome out = util::ReplaceWholeFile(
            c.Path, "TABLE_INDEX:\n", [](std::time_t) { return std::string("backup.yml"); }, calls);
        EXPECT_EQ(out.FailedAt, util::ReplaceStage::Done) << out.Failure.Message;
        EXPECT_EQ(Synced(), std::vector<std::string>{c.Directory});
    }
}

}  // namespace
