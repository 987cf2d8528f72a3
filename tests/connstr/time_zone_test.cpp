/*
 * Pins down how LookupTimeZone sorts names into UTC, local and named zones, and which names it
 * turns away. Both tests loop over a table of literals: the first compares the whole TimeZone,
 * kind and name together, the second the exact error text. The special names match by exact letter
 * case, so "Local" is accepted while "local" is unknown.
 */
#include "util/connstr/time_zone.h"

#include <gtest/gtest.h>

namespace {

using connstr::TimeZone;

TEST(LookupTimeZone, SpecialNamesAndDatabaseNames) {
    struct Case {
        const char* Name;
        TimeZone Want;
    };
    const Case cases[] = {
        {"", {TimeZone::Kind::Utc, "UTC"}},
        {"UTC", {TimeZone::Kind::Utc, "UTC"}},
        {"Local", {TimeZone::Kind::Local, "Local"}},
        {"Asia/Shanghai", {TimeZone::Kind::Named, "Asia/Shanghai"}},
        {"America/Argentina/Buenos_Aires", {TimeZone::Kind::Named, "America/Argentina/Buenos_Aires"}},
        {"Etc/GMT+8", {TimeZone::Kind::Named, "Etc/GMT+8"}},
        {"Europe/London", {TimeZone::Kind::Named, "Europe/London"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = connstr::LookupTimeZone(c.Name);
        // The streamed message is evaluated only when the assertion fails, so error() is not asked
        // of a successful result.
        ASSERT_TRUE(r.ok()) << r.error().Message;
        EXPECT_EQ(r.value(), c.Want);
    }
}

TEST(LookupTimeZone, Refusals) {
    struct Case {
        const char* Name;
        const char* Message;
    };
    // Names that contain ".." or start with a slash or backslash get the "invalid" message, which
    // quotes and escapes the name: one input backslash is expected as two in the raw string.
    const Case cases[] = {
        {"../etc/passwd", R"(invalid time zone name "../etc/passwd")"},
        {"Asia/../../etc/passwd", R"(invalid time zone name "Asia/../../etc/passwd")"},
        {"..", R"(invalid time zone name "..")"},
        {"/etc/localtime", R"(invalid time zone name "/etc/localtime")"},
        {"/", R"(invalid time zone name "/")"},
        {"\\Windows", R"(invalid time zone name "\\Windows")"},
        {"Nowhere/Land", "unknown time zone Nowhere/Land"},
        {"utc", "unknown time zone utc"},
        {"local", "unknown time zone local"},
        {"asia/shanghai", "unknown time zone asia/shanghai"},
        {"Asia", "unknown time zone Asia"},
        {"Asia/", "unknown time zone Asia/"},
        {"Asia//Shanghai", "unknown time zone Asia//Shanghai"},
        {"./UTC", "unknown time zone ./UTC"},
        {"localtime", "unknown time zone localtime"},
        {"zone.tab", "unknown time zone zone.tab"},
        {"posix/Asia/Shanghai", "unknown time zone posix/Asia/Shanghai"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = connstr::LookupTimeZone(c.Name);
        ASSERT_FALSE(r.ok()) << r.value().Name;
        EXPECT_EQ(r.error().Message, c.Message);
    }
}

}  // namespace
