// Decimal numbers appended to a FixedText the way printf's "%d", "%0Nd" and
// "%Nd" write them, without a format string to read: the mail list writes
// several numbers into each of its rows, and a page holds hundreds of rows.
#pragma once

#include <charconv>
#include <cstddef>

#include "common/fixed_text.h"

namespace qavo {

// `value` in at least `width` characters: with fill '0' the zeros go between
// the sign and the digits, with any other fill the fill goes before both.
template <std::size_t Capacity>
bool append_decimal(FixedText<Capacity>& text, long long value, int width = 0, char fill = ' ') {
    char digits[24];
    bool negative = value < 0;
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    int length = static_cast<int>(end - digits) + (negative ? 1 : 0);
    bool whole = true;
    if (fill != '0') {
        for (int i = length; i < width; ++i) {
            whole = text.append(fill) && whole;
        }
    }
    if (negative) {
        whole = text.append('-') && whole;
    }
    if (fill == '0') {
        for (int i = length; i < width; ++i) {
            whole = text.append('0') && whole;
        }
    }
    return text.append(std::string_view(digits, static_cast<std::size_t>(end - digits))) && whole;
}

}  // namespace qavo
