// Comparisons of secrets whose time does not depend on where the two
// values first differ, so a caller who can measure the answer's delay
// learns nothing about how much of a guess was right.
#pragma once

#include <cstdint>
#include <string_view>

namespace qavo {

// True when both numbers are equal; every bit is looked at.
bool constant_time_equal(std::uint64_t a, std::uint64_t b);

// True when both texts are equal. The time depends on the length of the
// longer text only, never on their content.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace qavo
