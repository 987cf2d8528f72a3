// The YAML reader decoding index.yml into TableIndexConfig. Besides "no
// crash": a refused document decodes nothing; whatever was decoded, written
// out by the export, reads back as the same reference.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "index/export.h"
#include "index/index_file.h"
#include "support/snapshot_rows.h"
#include "support/std_tables.h"
#include "yaml_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    idx::TableIndexConfig reference;
    const util::Status decoded = idx::DecodeIndexFile(fuzz::AsText(data, size), reference);
    if (fuzz::Refused(decoded)) {
        fuzz::Check(reference.IndexMap.empty(), "a refused document decoded something", decoded.error().Message);
        return 0;
    }

    // The reference as rows of the snapshot (views of the reference's own
    // texts); a live table has an index at least, so a table without
    // indexes is not written.
    std::vector<idx::IndexInfo> rows;
    testsupport::Tables written;
    for (const auto& [table, indexes] : reference.IndexMap) {
        for (const auto& [index, columns] : indexes) {
            rows.push_back({table, index, columns});
            written[std::string(table)][std::string(index)] = columns;
        }
    }
    std::string file;
    for (const std::string& line : idx::IndexFileLines(testsupport::LiveIndexesOf(rows))) file += line;
    idx::TableIndexConfig again;
    const util::Status reread = idx::DecodeIndexFile(file, again);
    if (!reread) fuzz::Broken("the exported reference cannot be read", reread.error().Message + "\n" + file);
    fuzz::Check(testsupport::AsTables(again.IndexMap) == written, "the exported reference reads back differently",
                file);
    return 0;
}
