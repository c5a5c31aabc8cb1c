/*
 * Compares bytes as unsigned, so those from 0x80 up sort after ASCII; texts that agree within the
 * limit count as equal.
 */
#include "admin/row_order.h"

#include <algorithm>

namespace qavo {

bool column_text_less(std::string_view a, std::string_view b, std::size_t limit) {
    a = a.substr(0, std::min(a.size(), limit));
    b = b.substr(0, std::min(b.size(), limit));
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace qavo
