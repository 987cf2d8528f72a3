// Zone names from the operating system's zone database, through date/tz.
#include <date/tz.h>

#include "util/connstr/time_zone.h"

namespace connstr {

bool ZoneNameKnown(const std::string& name) {
    // The database directory also holds "localtime", a link to the machine's
    // own zone rather than an IANA name; it is not offered as a zone here,
    // so that the same names are accepted on every platform.
    if (name == "localtime") {
        return false;
    }
    try {
        return date::locate_zone(name) != nullptr;
    } catch (...) {
        // Not found, or the database could not be read at all.
        return false;
    }
}

}  // namespace connstr
