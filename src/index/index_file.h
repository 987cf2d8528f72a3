// The reference list of secondary indexes, read from "index.yml".
#pragma once

#include <string_view>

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

// Decodes index.yml's bytes into `reference` by the YAML reading rules, as
// LoadIndexFile does (the reference keeps a copy of the bytes); whatever was
// decoded stays also when an error is returned.
util::Status DecodeIndexFile(std::string_view bytes, TableIndexConfig& reference);

}  // namespace idx
