// A fresh temporary directory made the working directory for one test, and
// the previous working directory restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

// The working directory belongs to the whole process, so relative paths in every thread follow it
// while an object of this class lives, and nested objects must end in the reverse order of their
// making.
class TempWorkDir {
public:
    TempWorkDir() : previous_(std::filesystem::current_path()) {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "idxcheck-test-";
        name += info != nullptr ? info->name() : "x";
        name += '-';
        name += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        name += '-';
        name += std::to_string(counter++);
        // The name of a parameterized test contains a slash, as in Reads/0, which would otherwise
        // make nested directories.
        for (char& c : name) {
            if (c == '/' || c == '\\') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~TempWorkDir() {
        std::error_code ec;
        // Leaves the directory before deleting it, since Windows refuses to remove a current
        // directory; the error code keeps the destructor from throwing.
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace testsupport
