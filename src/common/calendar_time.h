// A broken-down date and time, as the clock reports it: the common input of
// the time stamps (LocalSeconds) and of the dates written into HTTP headers.
#pragma once

#include <ctime>

namespace qavo {

struct CalendarTime {
    int year = 1970;   // four digits
    int month = 1;     // 1-12
    int day = 1;       // 1-31
    int hour = 0;      // 0-23
    int minute = 0;    // 0-59
    int second = 0;    // 0-60 (a leap second is passed on as it is)
    int weekday = 4;   // 0 Sunday - 6 Saturday
};

// The moment `t` on this machine's local wall clock (localtime_r, so the
// process's TZ applies) and in UTC (gmtime_r).
CalendarTime local_calendar_time(std::time_t t);
CalendarTime utc_calendar_time(std::time_t t);

}  // namespace qavo
