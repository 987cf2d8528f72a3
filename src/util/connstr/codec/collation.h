// The collations the client can announce in its handshake, by exact name
// (case included), with the one-byte id the server gives each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

}  // namespace connstr::codec
