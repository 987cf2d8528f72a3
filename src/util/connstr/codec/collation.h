// The collations the client can announce in its handshake, by exact name
// (case included), with the one-byte id the server gives each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/charset.h"
#include "util/result.h"

namespace connstr::codec {

inline constexpr std::string_view kErrUnknownCollation = "unknown collation";

struct Collation {
    std::string_view Name;
    std::uint8_t Id = 0;
};

// Every entry, in id order.
std::span<const Collation> Collations();

// The id of a collation name, or nullopt when the table lacks it.
std::optional<std::uint8_t> FindCollation(std::string_view name);

// Same, as a result: a missing name fails with "unknown collation".
util::Result<std::uint8_t> CollationId(std::string_view name);

// The character set of a collation id as a column definition carries it
// (two bytes: MySQL's and MariaDB's ids beyond the table above included, as
// far as their sets are known; Unknown for the rest).
util::Charset CharsetOfCollation(std::uint16_t id);

// The collation for messages: its name and id ("latin1_swedish_ci, id 8"),
// or the id alone ("id 2304") beyond the table.
std::string CollationLabel(std::uint16_t id);

}  // namespace connstr::codec
