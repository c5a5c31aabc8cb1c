#include "text/text_guess.h"

#include <cstring>
#include <string>

#include "text/foreign_charset.h"
#include "text/japanese_text.h"
#include "text/jis_shift_jis.h"
#include "text/mail_text_cut.h"

namespace qavo {
namespace {

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the UTF-8 character that begins with `lead` and the range
// its second byte must lie in (narrower than a continuation byte for the
// leads that could otherwise start an overlong form, a surrogate or a value
// above U+10FFFF); 0 when `lead` starts no character.
std::size_t utf8_length(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 0;
}

}  // namespace

bool is_distinct_utf8(std::string_view text, bool whole) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    bool distinct = false;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        unsigned char low;
        unsigned char high;
        std::size_t n = utf8_length(c, low, high);
        if (n == 0) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if (i + k == text.size()) {
                return !whole && distinct;  // cut by the end of the piece
            }
            unsigned char b = s[i + k];
            if (k == 1 ? (b < low || b > high) : !is_continuation(b)) {
                return false;
            }
        }
        // A whole text that is valid UTF-8 is UTF-8, even with a single
        // "ä" (0xC3 0xA4, also two half-width katakana); a piece must show
        // a character no Japanese guess explains.
        distinct = distinct || whole || n > 2 || !is_half_width_kana(s[i + 1]);
        i += n;
    }
    return distinct;
}

GuessedCharset guess_text_charset(std::string_view text, bool whole) {
    if (is_distinct_utf8(text, whole)) {
        return GuessedCharset::utf_8;
    }
    switch (guess_encoding(text.data(), text.size())) {
    case kShiftJisKind:
        return GuessedCharset::shift_jis;
    case kEucJpKind:
        return GuessedCharset::euc_jp;
    default:
        return GuessedCharset::none;
    }
}

std::size_t convert_unlabelled_text(std::string_view text, char* target, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    switch (guess_text_charset(text)) {
    case GuessedCharset::utf_8:
        return convert_foreign_text("UTF-8", text, target, capacity).value_or(0);
    case GuessedCharset::euc_jp: {
        std::string converted(text);
        converted.resize(euc_line_to_shift_jis(converted.data(), converted.data(), converted.size()));
        return copy_mail_text(target, capacity, converted);
    }
    case GuessedCharset::shift_jis:
    case GuessedCharset::none:
        break;
    }
    return copy_mail_text(target, capacity, text);
}

}  // namespace qavo
