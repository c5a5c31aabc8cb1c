#include "mime/quoted_printable.h"

#include "common/hex_digits.h"

namespace qavo {

std::size_t quoted_printable_decode_line(char* target, const char* text, std::size_t length) {
    std::size_t out = 0;
    std::size_t i = 0;
    // Every byte but the last: an escape needs the "=" and two more bytes.
    while (i + 1 < length) {
        if (text[i] == '=' && i + 2 < length) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                target[out++] = static_cast<char>(high << 4 | low);
                i += 3;
                continue;
            }
        }
        target[out++] = text[i++];
    }
    // The last byte, unless an escape took it: "=" is a soft line break.
    bool soft_break = false;
    if (i < length) {
        char last = text[i];
        soft_break = last == '=';
        if (!soft_break && last != '\0') {
            target[out++] = last;
        }
    }
    if (!soft_break) {
        target[out++] = '\r';
        target[out++] = '\n';
    }
    target[out] = '\0';
    return out;
}

}  // namespace qavo
