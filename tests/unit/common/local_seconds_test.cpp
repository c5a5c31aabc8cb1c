/*
 * Checks local_seconds(), which counts calendar fields as seconds since 1970 without any zone
 * correction. The results are compared with fixed values, then with the C library for each month
 * from 1980 to 2099. The last test checks that the current time follows the local wall clock in
 * three zones.
 */
#include "common/local_seconds.h"

#include <gtest/gtest.h>

#include <ctime>

#include "unit/support/scoped_time_zone.h"

namespace qavo {
namespace {

// The weekday is left at its default, as the count does not depend on it.
CalendarTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    CalendarTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// The same fields counted as UTC by the C library.
LocalSeconds as_if_utc(const CalendarTime& t) {
    // std::tm counts years from 1900 and months from 0, unlike CalendarTime.
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    return timegm(&fields);
}

TEST(LocalSeconds, KnownDates) {
    struct Case { CalendarTime time; LocalSeconds expected; };
    // For example, 29 February 1980 at noon is 59 days and 12 hours after 1 January: 315532800 +
    // 5097600 + 43200 = 320673600.
    const Case cases[] = {
        {at(1980, 1, 1), 315532800},
        {at(1980, 2, 29, 12), 320673600},
        {at(1980, 3, 1), 320716800},
        {at(1981, 1, 1), 347155200},
        {at(1999, 12, 31, 23, 59, 59), 946684799},
        {at(2000, 2, 29), 951782400},
        {at(2000, 3, 1), 951868800},
        {at(2001, 3, 1), 983404800},
        {at(2002, 3, 5, 10, 20, 30), 1015323630},
        {at(2038, 1, 19, 3, 14, 8), 2147483648},  // past the 32-bit limit
        {at(2099, 12, 31, 23, 59, 59), 4102444799},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_seconds(c.time), c.expected) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    }
}

TEST(LocalSeconds, AgreesWithTheCalendarOnEveryMonthBoundary) {
    // The first and last second of every month from 1980 to 2099: leap years,
    // the end of February and the century year 2000 included.
    const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int year = 1980; year <= 2099; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // Division by 4 is enough in this range: 2000 is a leap year, and 2100 lies outside.
            int last = days_in_month[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
            for (CalendarTime t : {at(year, month, 1), at(year, month, last, 23, 59, 59)}) {
                ASSERT_EQ(local_seconds(t), as_if_utc(t)) << year << "-" << month << "-" << t.day;
            }
        }
    }
}

TEST(LocalSeconds, NowCountsTheLocalWallClock) {
    // The offset has the opposite sign to the number in the zone string: "JST-9" is nine hours
    // ahead.
    struct Case { const char* zone; LocalSeconds offset; };
    for (Case c : {Case{"JST-9", 9 * 3600}, Case{"UTC0", 0}, Case{"EST5", -5 * 3600}}) {
        ScopedTimeZone zone(c.zone);
        // Reading the clock before and after the call allows for a second that passes in between.
        std::time_t before = std::time(nullptr);
        LocalSeconds now = local_seconds_now();
        std::time_t after = std::time(nullptr);
        EXPECT_GE(now, before + c.offset) << c.zone;
        EXPECT_LE(now, after + c.offset) << c.zone;
    }
}

}  // namespace
}  // namespace qavo
