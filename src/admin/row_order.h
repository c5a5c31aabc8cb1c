// The byte-wise ascending order of the list dialogs' column sorts: texts
// compared as unsigned bytes over at most their first `limit` bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

bool column_text_less(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace qavo
