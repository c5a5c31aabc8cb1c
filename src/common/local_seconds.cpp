#include "common/local_seconds.h"

namespace qavo {
namespace {

constexpr LocalSeconds kSecondsTo1980 = 315'532'800;  // 1970-01-01 to 1980-01-01
constexpr LocalSeconds kSecondsPerDay = 86'400;
constexpr LocalSeconds kSecondsPerYear = 365 * kSecondsPerDay;
constexpr LocalSeconds kSecondsPerQuarterDayYear = 31'557'600;  // 365.25 days

// Days of the year before the first of each month, in a common year.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Every fourth year from 1980 is a leap year; 2000 is one too and 2100, the
// first exception, lies outside the range.
LocalSeconds seconds_to_new_year(int year) {
    int y = year - 1980;
    LocalSeconds seconds = kSecondsTo1980 + (y & ~3) * kSecondsPerQuarterDayYear + (y & 3) * kSecondsPerYear;
    if ((y & 3) != 0) {
        seconds += kSecondsPerDay;  // the leap day of the block's first year
    }
    return seconds;
}

}  // namespace

LocalSeconds local_seconds(const CalendarTime& local) {
    int month = local.month >= 1 && local.month <= 12 ? local.month : 1;
    LocalSeconds days = kDaysBeforeMonth[month - 1] + local.day - 1;
    if (month > 2 && local.year % 4 == 0) {
        ++days;
    }
    return seconds_to_new_year(local.year) + ((days * 24 + local.hour) * 60 + local.minute) * 60 + local.second;
}

LocalSeconds local_seconds_now() { return local_seconds(local_calendar_time(std::time(nullptr))); }

}  // namespace qavo
