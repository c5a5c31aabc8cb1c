/*
 * Reads CLOCK_MONOTONIC as whole milliseconds, rounding down: 2 s and 5999999 ns give 2005.
 */
#include "platform/monotonic_clock.h"

#include <time.h>

namespace qavo {

std::int64_t monotonic_milliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace qavo
