#include "util/connstr/time_zone.h"

#include "util/quote.h"

namespace connstr {

util::Result<TimeZone> LookupTimeZone(std::string_view name) {
    if (name.empty() || name == "UTC") {
        return TimeZone{};
    }
    if (name == "Local") {
        return TimeZone{TimeZone::Kind::Local, "Local"};
    }
    // Zone names are relative names inside the database: refuse anything
    // that could step outside it before looking the name up.
    if (name.find("..") != std::string_view::npos || name.front() == '/' || name.front() == '\\') {
        return util::Error("invalid time zone name " + util::Quote(name));
    }
    std::string zone(name);
    if (!ZoneNameKnown(zone)) {
        return util::Error("unknown time zone " + zone);
    }
    return TimeZone{TimeZone::Kind::Named, std::move(zone)};
}

}  // namespace connstr
