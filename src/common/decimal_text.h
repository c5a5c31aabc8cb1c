// Decimal numbers appended to a FixedText the way printf's "%d", "%0Nd" and
// "%Nd" write them, without a format string to read: the mail list writes
// several numbers into each of its rows, and a page holds hundreds of rows.
#pragma once

#include <algorithm>
#include <cstddef>

#include "common/fixed_text.h"

namespace qavo {

// `value` in at least `width` characters: with fill '0' the zeros go between
// the sign and the digits, with any other fill the fill goes before both.
// False when the text had no room for all of it (or the width asked for
// more than 40 characters of fill, which are cut to 40).
template <std::size_t Capacity>
bool append_decimal(FixedText<Capacity>& text, long long value, int width = 0, char fill = ' ') {
    // Written right to left into a piece of its own, then appended at once.
    constexpr int kMostPadding = 40;
    constexpr int kRoom = kMostPadding + 21;
    char piece[kRoom];
    char* begin = piece + kRoom;
    bool negative = value < 0;
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--begin = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int digits = static_cast<int>(piece + kRoom - begin);
    int padding = std::max(0, width - digits - (negative ? 1 : 0));
    bool whole = padding <= kMostPadding;
    padding = std::min(padding, kMostPadding);
    if (fill == '0') {
        for (int i = 0; i < padding; ++i) {
            *--begin = '0';
        }
    }
    if (negative) {
        *--begin = '-';
    }
    if (fill != '0') {
        for (int i = 0; i < padding; ++i) {
            *--begin = fill;
        }
    }
    return text.append(std::string_view(begin, static_cast<std::size_t>(piece + kRoom - begin))) && whole;
}

}  // namespace qavo
