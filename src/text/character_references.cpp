/*
 * Rewrites numeric character references in a Shift_JIS buffer as the characters they name, without
 * a second buffer. One pass keeps a read and a write position; at an '&' a parser decides whether
 * a reference begins there and gives its length and code point. The write position must never pass
 * the read position, or unread text would be lost.
 */
#include "text/character_references.h"

#include <cstring>
#include <string_view>

#include "common/character_mark.h"
#include "common/text.h"
#include "text/shift_jis_unicode.h"

namespace qavo {
namespace {

// Eight digits of either base fit in char32_t, at most 99999999 or 0xFFFFFFFF, so the value cannot
// wrap.
constexpr std::size_t kMaxDigits = 8;  // leading zeros aside, 7 decimal digits reach U+10FFFF

int digit_value(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hexadecimal && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hexadecimal && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The reference that begins at text[at] ("&#"): its length, and its code
// point; 0 when none begins there.
std::size_t read_reference(std::string_view text, std::size_t at, char32_t& code_point) {
    if (text.substr(at, 2) != "&#") {
        return 0;
    }
    std::size_t i = at + 2;
    bool hexadecimal = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hexadecimal) {
        ++i;
    }
    std::size_t first = i;
    char32_t value = 0;
    int digit;
    while (i < text.size() && i - first < kMaxDigits && (digit = digit_value(text[i], hexadecimal)) >= 0) {
        value = value * (hexadecimal ? 16 : 10) + static_cast<char32_t>(digit);
        ++i;
    }
    // With nine digits, text[i] is the ninth digit and not the semicolon, so the reference is
    // refused. "&#x1F600;" at 0 stops with i at 8 and returns 9.
    if (i == first || i == text.size() || text[i] != ';' || !is_markable(value)) {
        return 0;
    }
    code_point = value;
    return i + 1 - at;
}

}  // namespace

std::size_t decode_character_references(char* text, std::size_t length) {
    std::string_view view(text, length);
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < length) {
        char32_t code_point;
        std::size_t reference = text[at] == '&' ? read_reference(view, at, code_point) : 0;
        if (reference != 0) {
            char character[kMaxCharacterMark];
            std::size_t n = write_shift_jis_character(code_point, character);
            std::memcpy(text + out, character, n);
            out += n;
            at += reference;
            continue;
        }
        std::size_t unit = is_lead_byte(text[at]) && at + 1 < length ? 2 : 1;
        // Source and target can overlap once a reference has shrunk the text. A refused reference
        // passes only its '&' here, and scanning resumes at the '#'.
        std::memmove(text + out, text + at, unit);
        out += unit;
        at += unit;
    }
    // At equal length the NUL would land at text[length], outside the bytes given.
    if (out < length) {
        text[out] = '\0';
    }
    return out;
}

}  // namespace qavo
