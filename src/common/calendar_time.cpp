/*
 * Breaks a time_t down into calendar fields, in local time or in UTC. Each function fills a
 * std::tm of its own, and both share from_tm for the conversion.
 */
#include "common/calendar_time.h"

namespace qavo {
namespace {

CalendarTime from_tm(const std::tm& fields) {
    CalendarTime result;
    // std::tm counts years from 1900 and months from 0: 102 and 2 mean March 2002.
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.weekday = fields.tm_wday;
    return result;
}

}  // namespace

CalendarTime local_calendar_time(std::time_t t) {
    std::tm fields{};
    if (localtime_r(&t, &fields) == nullptr) {
        return CalendarTime{};
    }
    return from_tm(fields);
}

CalendarTime utc_calendar_time(std::time_t t) {
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) {
        return CalendarTime{};
    }
    return from_tm(fields);
}

}  // namespace qavo
