// An append whose write fails after the file opened: a device with no room
// left (/dev/full, where the system has one). One log line names the write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/capture_output.h"
#include "util/file.h"

namespace {

TEST(AppendWriteFailure, NoSpaceLeftIsOneLogLine) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#else
    const std::string full = "/dev/full";
    if (!std::filesystem::exists(full)) GTEST_SKIP() << "this system has no " << full;
    testsupport::CaptureOutput captured;
    EXPECT_FALSE(util::AppendFile(full, "TABLE_INDEX:\n"));
    EXPECT_TRUE(util::AppendFile(full, ""));  // nothing to write: nothing fails
    const std::string err = captured.Stop();
    EXPECT_NE(err.find(" 写入文件错误: write /dev/full: No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
#endif
}

}  // namespace
