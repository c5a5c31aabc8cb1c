// Time stamps for time-outs, list times and Message-Ids: whole seconds since
// 1970-01-01 00:00 counted on the local wall clock, as if the local date and
// time were UTC (so JST 09:00 on 1 Jan 1970 is 0). Valid for 1980 to 2099.
#pragma once

#include <cstdint>

#include "common/calendar_time.h"

namespace qavo {

using LocalSeconds = std::int64_t;

// The stamp of a local date and time (the weekday is not used). A month
// outside 1-12 counts as January.
LocalSeconds local_seconds(const CalendarTime& local);

// The stamp of this moment on the local wall clock.
LocalSeconds local_seconds_now();

}  // namespace qavo
