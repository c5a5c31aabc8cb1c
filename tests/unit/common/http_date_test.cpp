/*
 * Checks the date text used in HTTP headers, built either from seconds since the epoch or from
 * calendar fields, along with the English day and month names it needs. The day of the month has
 * no leading zero, while the time fields always have two digits.
 */
#include "common/http_date.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/support/scoped_time_zone.h"

namespace qavo {
namespace {

TEST(HttpDate, FromSecondsSinceTheEpoch) {
    struct Case { std::time_t t; const char* expected; };
    const Case cases[] = {
        {0, "Thu, 1 Jan 1970 00:00:00 GMT"},
        {1015323630, "Tue, 5 Mar 2002 10:20:30 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {784111777, "Sun, 6 Nov 1994 08:49:37 GMT"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(http_date(c.t).c_str()), c.expected) << c.t;
    }
}

TEST(HttpDate, IsUtcWhateverTheLocalZone) {
    // The local clock would show 19:20:30 here, so using local time would change the text.
    ScopedTimeZone zone("JST-9");
    EXPECT_EQ(std::string(http_date(std::time_t{1015323630}).c_str()), "Tue, 5 Mar 2002 10:20:30 GMT");
}

TEST(HttpDate, EveryDayAndMonthName) {
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(english_day_name(i), days[i]);
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_STREQ(english_month_name(i + 1), months[i]);
    }
    // Days count from 0 and months from 1. The values just outside each range give an empty name
    // rather than a read past the table.
    for (int outside : {-1, 7}) {
        EXPECT_STREQ(english_day_name(outside), "");
    }
    for (int outside : {0, 13}) {
        EXPECT_STREQ(english_month_name(outside), "");
    }
}

TEST(HttpDate, FromCalendarFields) {
    CalendarTime t;
    t.year = 2024;
    t.month = 12;
    t.day = 31;
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    // 31 December 2024 is a Tuesday, which is 2 when Sunday is 0.
    t.weekday = 2;
    EXPECT_EQ(std::string(http_date(t).c_str()), "Tue, 31 Dec 2024 09:05:07 GMT");
}

}  // namespace
}  // namespace qavo
