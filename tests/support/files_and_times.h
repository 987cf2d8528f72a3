// Small helpers shared by tests: whole-file reads and writes, and points in
// local time.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The moment that reads y-mo-d h:mi:s in the machine's local time.
inline std::time_t LocalTimeT(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Sets a file's last-modification time.
inline void SetModified(const std::filesystem::path& p, std::time_t t) {
    std::filesystem::last_write_time(
        p, std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

}  // namespace testsupport
