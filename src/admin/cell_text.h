// The text a list cell shows when its text is too wide: bytes dropped from
// the end, never half of a double-byte character, until the rest followed by
// "..." fits. The width is measured by the front end (font metrics).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qavo {

// `fits` tells whether a text is no wider than the cell less its margin.
std::string fit_cell_text(std::string_view text, const std::function<bool(std::string_view)>& fits);

}  // namespace qavo
