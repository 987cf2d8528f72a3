// Small helpers shared by tests: whole-file reads and writes, points in
// local time, and what a directory holds.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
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

// The program's app.yml in `dir`, naming the server by its connection
// string.
inline void WriteAppYml(const std::filesystem::path& dir, const std::string& dsn) {
    WriteFileBytes(dir / "app.yml", "dsn: '" + dsn + "'\n");
}

// What a directory holds: each entry's bytes, modification time (in whole
// seconds) and, for a symbolic link, what it points to.
struct DirEntry {
    std::string Bytes;
    std::time_t Modified = 0;
    std::string LinkTarget;  // "(directory)" for a directory
    bool operator==(const DirEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const DirEntry& e) {
    return os << "{" << e.Bytes.size() << " bytes, modified " << e.Modified << ", link '" << e.LinkTarget << "'}";
}
// The entries of `dir` by name, but those named in `skip`.
inline std::map<std::string, DirEntry> Listing(const std::filesystem::path& dir = ".",
                                               const std::set<std::string>& skip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, DirEntry> entries;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (skip.count(name) != 0) continue;
        DirEntry entry;
        if (e.is_symlink()) {
            entry.LinkTarget = fs::read_symlink(e.path()).generic_string();
        } else if (e.is_regular_file()) {
            entry.Bytes = ReadFileBytes(e.path());
            entry.Modified =
                std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(fs::last_write_time(e.path())));
        } else {
            entry.LinkTarget = "(directory)";
        }
        entries[name] = entry;
    }
    return entries;
}

}  // namespace testsupport
