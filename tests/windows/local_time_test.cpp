// LocalTime on Windows follows the machine's zone, not a TZ variable in the
// environment (which shells ported from POSIX set to names the C runtime
// misreads).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "util/platform/platform.h"
#include "windows/windows_test_util.h"

namespace {

std::string Fields(const std::tm& tm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday);
    return buf;
}

// The machine's local time by the system's own conversion.
std::string SystemLocal(std::time_t t) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = (static_cast<unsigned long long>(t) + 11644473600ULL) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME u;
    SYSTEMTIME l;
    ::FileTimeToSystemTime(&utc, &u);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &u, &l);
    std::tm tm{};
    tm.tm_year = l.wYear - 1900;
    tm.tm_mon = l.wMonth - 1;
    tm.tm_mday = l.wDay;
    tm.tm_hour = l.wHour;
    tm.tm_min = l.wMinute;
    tm.tm_sec = l.wSecond;
    tm.tm_wday = l.wDayOfWeek;
    std::tm copy = tm;
    std::mktime(&copy);  // fills tm_yday from the date
    tm.tm_yday = copy.tm_yday;
    return Fields(tm);
}

TEST(LocalTime, MachineZoneWhateverTheTzVariable) {
    // Now: the system's conversion with the zone's current rules is the
    // reference (for other years the rules may have been different).
    FILETIME nowFt;
    ::GetSystemTimeAsFileTime(&nowFt);
    ULARGE_INTEGER nowTicks{{nowFt.dwLowDateTime, nowFt.dwHighDateTime}};
    const std::time_t now = static_cast<std::time_t>(nowTicks.QuadPart / 10000000ULL - 11644473600ULL);
    EXPECT_EQ(Fields(util::platform::LocalTime(now)), SystemLocal(now));

    const std::time_t times[] = {now,        0,          951782400 /* 2000-02-29 */,
                                 1678007222, 1719792000, 1735689599 /* 2024-12-31 23:59:59 UTC */};
    std::string before[std::size(times)];
    for (std::size_t i = 0; i < std::size(times); ++i) {
        before[i] = Fields(util::platform::LocalTime(times[i]));
    }

    // A TZ variable that the C runtime would read as seven hours east.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    ::_putenv_s("TZ", "ABC-7");
    ::_tzset();
    for (std::size_t i = 0; i < std::size(times); ++i) {
        SCOPED_TRACE(times[i]);
        EXPECT_EQ(Fields(util::platform::LocalTime(times[i])), before[i]);
    }
    ::_putenv_s("TZ", saved.c_str());
    ::_tzset();
}

}  // namespace
