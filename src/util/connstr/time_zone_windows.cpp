// Zone names on Windows: looked up in the list compiled in from the tzdata
// sources, since the system's own zones go by other names.
#include <algorithm>
#include <string_view>

#include "util/connstr/time_zone.h"
#include "util/connstr/zone_names.h"

namespace connstr {

bool ZoneNameKnown(const std::string& name) {
    const auto names = CompiledZoneNames();
    return std::binary_search(names.begin(), names.end(), std::string_view(name));
}

}  // namespace connstr
