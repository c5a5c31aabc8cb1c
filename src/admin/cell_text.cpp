#include "admin/cell_text.h"

#include "common/text.h"

namespace qavo {

std::string fit_cell_text(std::string_view text, const std::function<bool(std::string_view)>& fits) {
    if (fits(text)) {
        return std::string(text);
    }
    // Candidate cut points, each the end of a whole character, tried from the
    // longest down; the empty rest with "..." is the last resort.
    std::size_t length = sjis_safe_length(text.data(), text.size(), text.size() - 1);
    for (;;) {
        std::string candidate(text.substr(0, length));
        candidate += "...";
        if (length == 0 || fits(candidate)) {
            return candidate;
        }
        length = sjis_safe_length(text.data(), length, length - 1);
    }
}

}  // namespace qavo
