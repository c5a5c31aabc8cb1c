/*
 * Formats UTC calendar fields as the date text of HTTP headers; the time_t form first breaks the
 * moment down with utc_calendar_time. The day and month names come from fixed tables, so the
 * process's locale does not affect them.
 */
#include "common/http_date.h"

#include <cstdio>

namespace qavo {

const char* english_day_name(int weekday) {
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return weekday >= 0 && weekday < 7 ? kDays[weekday] : "";
}

const char* english_month_name(int month) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

HttpDate http_date(const CalendarTime& utc) {
    // Larger than HttpDate, whose constructor cuts the text to its own capacity.
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d GMT", english_day_name(utc.weekday), utc.day,
                  english_month_name(utc.month), utc.year, utc.hour, utc.minute, utc.second);
    return HttpDate(text);
}

HttpDate http_date(std::time_t t) { return http_date(utc_calendar_time(t)); }

}  // namespace qavo
