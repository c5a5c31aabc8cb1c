// Dates in HTTP headers (Date, Last-Modified): "Tue, 5 Mar 2002 10:20:30 GMT",
// always in UTC, with English day and month abbreviations and the day of the
// month without a leading zero.
#pragma once

#include <cstddef>
#include <ctime>

#include "common/calendar_time.h"
#include "common/fixed_text.h"

namespace qavo {

// Room for any date of years 0-9999 and the NUL.
inline constexpr std::size_t kHttpDateCapacity = 32;
using HttpDate = FixedText<kHttpDateCapacity>;

// "Sun" to "Sat" for weekdays 0-6, "Jan" to "Dec" for months 1-12; "" for
// any other value. Mail headers use the same abbreviations.
const char* english_day_name(int weekday);
const char* english_month_name(int month);

HttpDate http_date(const CalendarTime& utc);
// The moment `t` (seconds since the epoch: now, or a file's last write).
HttpDate http_date(std::time_t t);

}  // namespace qavo
