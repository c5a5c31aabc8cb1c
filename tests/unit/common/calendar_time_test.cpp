/*
 * Checks how a time in seconds since 1970 is split into calendar fields, in UTC and in the local
 * zone. Both tests compare through expect_fields(); the local one sets the zone for the length of
 * a block.
 */
#include "common/calendar_time.h"

#include <gtest/gtest.h>

#include "unit/support/scoped_time_zone.h"

namespace qavo {
namespace {

// Years are written in full, months count from 1 and weekdays from Sunday as 0, so 1 January 1970,
// a Thursday, has weekday 4.
void expect_fields(const CalendarTime& t, int year, int month, int day, int hour, int minute, int second,
                   int weekday) {
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.hour, hour);
    EXPECT_EQ(t.minute, minute);
    EXPECT_EQ(t.second, second);
    EXPECT_EQ(t.weekday, weekday);
}

TEST(CalendarTime, UtcFields) {
    expect_fields(utc_calendar_time(0), 1970, 1, 1, 0, 0, 0, 4);
    expect_fields(utc_calendar_time(951782400), 2000, 2, 29, 0, 0, 0, 2);
    expect_fields(utc_calendar_time(1015323630), 2002, 3, 5, 10, 20, 30, 2);
    expect_fields(utc_calendar_time(4102444799), 2099, 12, 31, 23, 59, 59, 4);
}

TEST(CalendarTime, LocalFieldsFollowTheZone) {
    {
        // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC: 10:20:30
        // becomes 19:20:30.
        ScopedTimeZone zone("JST-9");
        expect_fields(local_calendar_time(1015323630), 2002, 3, 5, 19, 20, 30, 2);
        expect_fields(local_calendar_time(951836400), 2000, 3, 1, 0, 0, 0, 3);  // 2000-02-29 15:00 UTC
    }
    {
        ScopedTimeZone zone("EST5");
        expect_fields(local_calendar_time(1015323630), 2002, 3, 5, 5, 20, 30, 2);
        // Five hours behind UTC, the epoch falls on the previous day, month and year.
        expect_fields(local_calendar_time(0), 1969, 12, 31, 19, 0, 0, 3);
    }
}

}  // namespace
}  // namespace qavo
