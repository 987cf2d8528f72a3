// The export writer read back by the YAML reader: every name and column list
// that the server can send as text (valid UTF-8) must read back as itself,
// whatever its bytes or length. Input: records taken three at a time as
// table name, index name and column list.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "index/export.h"
#include "index/index_file.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"
#include "util/utf8.h"

namespace {

bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = util::DecodeUtf8(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> records = fuzz::Records(fuzz::AsText(data, size));
    std::vector<idx::IndexInfo> rows;
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::set<std::pair<std::string_view, std::string_view>> seen;  // the statement groups by both
    for (std::size_t i = 0; i + 3 <= records.size(); i += 3) {
        const std::string_view table = records[i], index = records[i + 1], columns = records[i + 2];
        if (!ValidUtf8(table) || !ValidUtf8(index) || !ValidUtf8(columns)) return -1;
        if (!seen.emplace(table, index).second) continue;
        rows.push_back({table, index, columns});
        expected[std::string(table)][std::string(index)] = std::string(columns);
    }

    const std::vector<std::string> lines = idx::IndexFileLines(testsupport::LiveIndexesOf(rows));
    std::string file;
    for (const std::string& line : lines) {
        fuzz::Check(!line.empty() && line.find('\n') == line.size() - 1, "a written line is not one line", line);
        file += line;
    }
    idx::TableIndexConfig reference;
    const util::Status decoded = idx::DecodeIndexFile(file, reference);
    if (!decoded) fuzz::Broken("the exported file cannot be read", decoded.error().Message + "\n" + file);
    fuzz::Check(testsupport::AsTables(reference.IndexMap) == expected, "the exported file reads back differently",
                file);
    return 0;
}
