// Time zones named by the connection string's `loc` parameter: UTC, the
// machine's local zone, or an IANA zone that the time-zone database holds.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace connstr {

// A named time zone. Only the name is kept; turning points in time into
// local times is left to the code that needs it.
struct TimeZone {
    enum class Kind { Utc, Local, Named };
    Kind Kind = Kind::Utc;
    // "UTC", "Local", or the IANA name exactly as it was found.
    std::string Name = "UTC";

    bool operator==(const TimeZone&) const = default;
};

// "" and "UTC" give UTC and "Local" the machine's zone. Any other name is
// refused when it holds ".." or begins with '/' or '\', and is otherwise
// looked up by ZoneNameKnown ("unknown time zone NAME" when absent).
util::Result<TimeZone> LookupTimeZone(std::string_view name);

// Whether the platform's zone database holds this IANA name, compared
// exactly, case included. Implemented once per platform
// (time_zone_posix.cpp, time_zone_windows.cpp); never throws.
bool ZoneNameKnown(const std::string& name);

}  // namespace connstr
