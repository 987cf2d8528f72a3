// The reference list of secondary indexes, read from "index.yml".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/yaml/text_map_map.h"

namespace idx {

struct TableIndexConfig {
    // TABLE_INDEX: table name to (index name to column list).
    util::yaml::TextMapMap IndexMap;
};

// Reads "index.yml" from the working directory into `reference`. Never fails:
// failures are log lines ("错误读取文件: " and the read error, "无法解析YAML: "
// and the reader's error), and the reference keeps whatever was decoded.
// The reference keeps the file's bytes and refers to its names there.
void LoadIndexFile(TableIndexConfig& reference);

// Reads and decodes "index.yml" into `reference` as LoadIndexFile does, and
// gives the messages of the log lines that LoadIndexFile would write, in
// order, instead of writing them. `bytes` gets the bytes read, which the
// reference keeps: a name it took from the file is a view into them.
std::vector<std::string> ReadIndexFile(TableIndexConfig& reference, std::shared_ptr<const std::string>& bytes);

// Decodes index.yml's bytes into `reference` by the YAML reading rules, as
// LoadIndexFile does (the reference keeps a copy of the bytes); whatever was
// decoded stays also when an error is returned.
util::Status DecodeIndexFile(std::string_view bytes, TableIndexConfig& reference);

}  // namespace idx
