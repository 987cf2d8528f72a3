// The collations each server flavour lists with their ids, as kept in
// tests/codec/collations/FLAVOUR.txt (FLAVOUR as in IDX_TEST_FLAVOUR): one
// "name<TAB>id" a line, "#" lines aside. The integration tests check each
// file against its server; the unit tests check the client's table against
// all of them without a server.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace testsupport {

inline const char* const kCollationFlavours[] = {"mariadb", "mariadb-11", "mysql"};

// Name to id; empty when the file cannot be read.
inline std::map<std::string, int> CollationListing(const std::string& flavour) {
    std::ifstream in(std::filesystem::path(IDX_SOURCE_DIR) / "tests" / "codec" / "collations" / (flavour + ".txt"));
    std::map<std::string, int> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        int id = 0;
        if (fields >> name >> id) out[name] = id;
    }
    return out;
}

}  // namespace testsupport
