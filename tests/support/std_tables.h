// The YAML reader's TextMapMap (index.yml's table name to index name to
// column list) beside plain std::maps, for tests and fuzz targets: a map
// filled as the reader fills one, a map read whole for comparison, one table
// looked up. Header only; it needs the reader's library (idx_config).
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/yaml/text_map_map.h"

namespace testsupport {

using Table = std::map<std::string, std::string>;
using Tables = std::map<std::string, Table>;

// A TextMapMap holding `tables`, staged and published as the reader does.
inline util::yaml::TextMapMap MakeTextMapMap(const Tables& tables) {
    util::yaml::TextMapMap map;
    for (const auto& [name, entries] : tables) {
        map.StageTable(name, {});
        for (const auto& [key, value] : entries) map.StageEntry(key, {}, value, {});
    }
    map.Publish(0, map.StagedTables());
    return map;
}

// What a TextMapMap holds, whatever the order it holds it in. A name held
// twice (a table, or a key in a table) is a fault of the map, thrown as
// std::logic_error: a std::map would hide it.
inline Table AsTable(const util::yaml::TextMapMap::Inner& inner) {
    Table out;
    for (const auto& [key, value] : inner) {
        if (!out.emplace(key, value).second) throw std::logic_error("key held twice: " + std::string(key));
    }
    return out;
}

inline Tables AsTables(const util::yaml::TextMapMap& map) {
    Tables out;
    for (const auto& [name, inner] : map) {
        if (!out.emplace(name, AsTable(inner)).second) throw std::logic_error("table held twice: " + std::string(name));
    }
    return out;
}

// The entries of the table `name`, if the map holds one.
inline std::optional<Table> TableOf(const util::yaml::TextMapMap& map, std::string_view name) {
    for (const auto& [table, inner] : map) {
        if (table == name) return AsTable(inner);
    }
    return std::nullopt;
}

}  // namespace testsupport
