// The browser flags: a few bits taken from the User-Agent header that decide
// how pages are written (see browser_flag in connection.h).
#pragma once

#include <cstdint>

namespace qavo {

// `value` is the header's value with leading blanks skipped.
std::uint16_t browser_flags_of(const char* value);

}  // namespace qavo
