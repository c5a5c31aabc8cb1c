// A clock for time limits: it never goes back, whatever happens to the
// system time.
#pragma once

#include <cstdint>

namespace qavo {

std::int64_t monotonic_milliseconds();

}  // namespace qavo
