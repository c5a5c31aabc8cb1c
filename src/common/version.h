// The version the program reports ("Qavo 1.52") and the settings file
// carries.
#pragma once

namespace qavo {

inline constexpr const char* kProductName = "Qavo";
inline constexpr const char* kVersionText = "1.52";

}  // namespace qavo
