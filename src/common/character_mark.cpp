/*
 * Writes, recognises and replaces the marks that stand for characters outside Shift_JIS.
 * read_character_mark decides what a whole mark is, and the unit length, replacement and search
 * functions rely on its answer; is_cut_character_mark handles a mark that the end of the text
 * interrupts. The functions work on the caller's bytes, with no state between calls and no
 * allocation.
 */
#include "common/character_mark.h"

#include <cstring>

#include "common/text.h"

namespace qavo {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxDigits = 6;

// The value of an upper-case hexadecimal digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::size_t write_character_mark(char32_t code_point, char* out) {
    char digits[kMaxDigits];
    std::size_t n = 0;
    // The digits come out lowest first (0x1F600 as 0, 0, 6, F, 1), so they are collected here and
    // copied backwards below.
    do {
        digits[n++] = kHexDigits[code_point & 0xF];
        code_point >>= 4;
    } while (code_point != 0 && n < kMaxDigits);
    std::size_t length = 0;
    out[length++] = kMarkEscape;
    out[length++] = '#';
    while (n > 0) {
        out[length++] = digits[--n];
    }
    out[length++] = ';';
    return length;
}

std::size_t read_character_mark(std::string_view text, std::size_t at, char32_t& code_point) {
    if (at + 1 >= text.size() || text[at] != kMarkEscape || text[at + 1] != '#') {
        return 0;
    }
    char32_t value = 0;
    std::size_t i = at + 2;
    while (i < text.size() && i - (at + 2) < kMaxDigits) {
        int digit = hex_value(text[i]);
        if (digit < 0 || (digit == 0 && i == at + 2)) {
            break;  // the end of the digits, or a leading zero
        }
        value = value << 4 | static_cast<char32_t>(digit);
        ++i;
    }
    // Six digits can reach FFFFFF, so the range is checked after parsing. code_point is left
    // untouched whenever the result is 0.
    if (i == at + 2 || i >= text.size() || text[i] != ';' || !is_markable(value)) {
        return 0;
    }
    code_point = value;
    return i + 1 - at;
}

bool is_cut_character_mark(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != kMarkEscape) {
        return false;
    }
    if (at + 1 == text.size()) {
        return true;
    }
    if (text[at + 1] != '#') {
        return false;
    }
    std::size_t i = at + 2;
    // Stops after six digits: a text that ends right there is still cut, as the ";" may follow,
    // while a seventh digit leaves i short of the end and gives false.
    while (i < text.size() && i - (at + 2) < kMaxDigits && hex_value(text[i]) >= 0 &&
           !(i == at + 2 && text[i] == '0')) {
        ++i;
    }
    return i == text.size();
}

std::size_t write_character_reference(char32_t code_point, char* out) {
    char digits[8];
    std::size_t n = 0;
    // Seven digits are enough for the highest code point, 1114111, and keep the result within ten
    // bytes.
    do {
        digits[n++] = static_cast<char>('0' + code_point % 10);
        code_point /= 10;
    } while (code_point != 0 && n < 7);
    std::size_t length = 0;
    out[length++] = '&';
    out[length++] = '#';
    while (n > 0) {
        out[length++] = digits[--n];
    }
    out[length++] = ';';
    return length;
}

std::size_t text_unit_length(std::string_view text, std::size_t at) {
    char32_t ignored;
    if (std::size_t mark = read_character_mark(text, at, ignored)) {
        return mark;
    }
    // A lead byte at the very end counts as one byte, so a unit never reaches past the text.
    return is_lead_byte(text[at]) && at + 1 < text.size() ? 2 : 1;
}

std::size_t replace_character_marks(char* text, std::size_t length, std::string_view replacement) {
    std::string_view view(text, length);
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < length) {
        char32_t ignored;
        std::size_t mark = read_character_mark(view, at, ignored);
        if (mark != 0) {
            // Working in place is possible because the shortest mark has five bytes (ESC, "#", two
            // digits, ";") and the replacement at most four: out never overtakes at, and the bytes
            // still to be read are unchanged.
            std::memmove(text + out, replacement.data(), replacement.size());
            out += replacement.size();
            at += mark;
        } else {
            // Both bytes of a double-byte character move together, so the scan goes on at the
            // start of a character and not at a trail byte.
            std::size_t unit = is_lead_byte(text[at]) && at + 1 < length ? 2 : 1;
            std::memmove(text + out, text + at, unit);
            out += unit;
            at += unit;
        }
    }
    return out;
}

bool has_character_mark(std::string_view text) {
    // An ESC that begins no mark is passed over by one byte, and the search goes on behind it.
    for (std::size_t at = text.find(kMarkEscape); at != std::string_view::npos;
         at = text.find(kMarkEscape, at + 1)) {
        char32_t ignored;
        if (read_character_mark(text, at, ignored) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace qavo
