// The zone names compiled in from the tzdata sources.
#include <gtest/gtest.h>

#include <string>

#include "util/connstr/time_zone.h"
#include "util/connstr/zone_names.h"

namespace {

TEST(ZoneNames, SortedByBytesEachOnce) {
    const auto names = connstr::CompiledZoneNames();
    ASSERT_GT(names.size(), 400u);
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LT(names[i - 1], names[i]) << "at " << i;
    }
}

TEST(ZoneNames, ZonesAndLinksFound) {
    struct Case {
        const char* Name;
        bool Known;
    };
    const Case cases[] = {
        {"Asia/Shanghai", true},
        {"America/Argentina/Buenos_Aires", true},
        {"America/Indiana/Knox", true},
        {"Etc/GMT+8", true},
        {"Etc/GMT-14", true},
        {"Europe/London", true},
        {"Africa/Abidjan", true},  // first in byte order
        {"Zulu", true},            // a link, last in byte order
        {"Asia/Calcutta", true},   // a link (backward)
        {"US/Eastern", true},      // a link (backward)
        {"UTC", true},
        {"Factory", true},
        {"asia/shanghai", false},
        {"Asia", false},
        {"Asia/", false},
        {"Asia/Shanghai ", false},
        {"posix/Asia/Shanghai", false},
        {"localtime", false},
        {"zone.tab", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(connstr::ZoneNameKnown(c.Name), c.Known);
    }
}

}  // namespace
