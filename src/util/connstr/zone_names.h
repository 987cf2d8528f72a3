// The IANA zone names compiled into builds whose system has no zone database
// of its own (Windows): the Zone and Link names of the tzdata sources, sorted
// by bytes, each once. The list is generated at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace connstr {

extern const std::string_view kZoneNames[];
extern const std::size_t kZoneNameCount;

inline std::span<const std::string_view> CompiledZoneNames() { return {kZoneNames, kZoneNameCount}; }

}  // namespace connstr
