/*
 * Picks the charset for a set of texts and supplies the matching MIME header lines. The check
 * (fits_iso_2022_jp) and the replacement (use_iso_2022_jp_look_alikes) both ask
 * iso_2022_jp_look_alike, so a mark that the check lets through is one the replacement turns into
 * a double-byte code. The two must keep sharing that list.
 */
#include "mime/mail_charset.h"

#include <cstring>

#include "common/character_mark.h"
#include "common/text.h"
#include "text/jis_shift_jis.h"
#include "text/shift_jis_unicode.h"

namespace qavo {
namespace {

// A double-byte character, a half-width katakana or a character mark (of a
// character ISO-2022-JP carries, when the text fits it).
bool holds_japanese(std::string_view text) {
    // Trail bytes need no stepping over: the lead byte before them has already ended the loop.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (is_lead_byte(byte) || is_half_width_kana(byte)) {
            return true;
        }
    }
    return has_character_mark(text);
}

// A JIS X 0208 row that holds characters: 1 to 8 (symbols, digits, kana,
// Greek, Cyrillic, box drawing) and 16 to 84 (the kanji).
bool is_jis_x0208_row(unsigned row) { return (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74); }

}  // namespace

std::uint16_t iso_2022_jp_look_alike(char32_t code_point) {
    switch (code_point) {
    case 0x301C:  // WAVE DASH: JIS 0x2141
    case 0x2016:  // DOUBLE VERTICAL LINE: 0x2142
    case 0x2212:  // MINUS SIGN: 0x215D
    case 0x00A2:  // CENT SIGN: 0x2171
    case 0x00A3:  // POUND SIGN: 0x2172
    case 0x00AC:  // NOT SIGN: 0x224C
        return shift_jis_look_alike(code_point);
    default:
        return kNoShiftJisCode;
    }
}

// Rewrites the text in place and returns its new length, without writing a NUL. Writing must never
// overtake reading, which relies on a mark being at least as long as the two bytes that replace
// it.
std::size_t use_iso_2022_jp_look_alikes(char* text, std::size_t length) {
    std::string_view view(text, length);
    std::size_t out = 0;
    for (std::size_t at = 0; at < length;) {
        char32_t code_point;
        std::size_t mark = text[at] == kMarkEscape ? read_character_mark(view, at, code_point) : 0;
        // code_point is read only when a mark was found.
        std::uint16_t look_alike = mark != 0 ? iso_2022_jp_look_alike(code_point) : kNoShiftJisCode;
        if (look_alike != kNoShiftJisCode) {
            put_code(text + out, look_alike);
            out += 2;
            at += mark;
            continue;
        }
        std::size_t unit = text_unit_length(view, at);
        std::memmove(text + out, text + at, unit);
        out += unit;
        at += unit;
    }
    return out;
}

bool fits_iso_2022_jp(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(kMarkEscape)) {
            char32_t code_point;
            if (std::size_t mark = read_character_mark(text, i, code_point)) {
                if (iso_2022_jp_look_alike(code_point) == kNoShiftJisCode) {
                    return false;
                }
                // The loop itself adds the last step. An escape that begins no mark passes as an
                // ordinary byte.
                i += mark - 1;
            }
        } else if (is_lead_byte(c) && i + 1 < text.size() &&
                   is_shift_jis_trail(static_cast<unsigned char>(text[i + 1]))) {
            std::uint16_t code = shift_jis_to_jis(c, static_cast<unsigned char>(text[++i]));
            // The high byte is the row plus 0x20: 0x2D21 lies in row 13 and is refused, 0x3021 in
            // row 16 passes. Half-width katakana and a lone lead byte never get here and count as
            // fitting.
            if (code == 0 || !is_jis_x0208_row(code >> 8)) {
                return false;
            }
        }
    }
    return true;
}

// One text that does not fit decides for all, whatever came before it. Otherwise a single Japanese
// text is enough for ISO-2022-JP, and an empty list gives US-ASCII.
TextCharset choose_text_charset(std::initializer_list<std::string_view> texts) {
    TextCharset charset = TextCharset::us_ascii;
    for (std::string_view text : texts) {
        if (!fits_iso_2022_jp(text)) {
            return TextCharset::utf_8;
        }
        if (holds_japanese(text)) {
            charset = TextCharset::iso_2022_jp;
        }
    }
    return charset;
}

std::string_view text_content_type_line(TextCharset charset) {
    switch (charset) {
    case TextCharset::iso_2022_jp:
        return "Content-Type: text/plain; charset=ISO-2022-JP\r\n";
    case TextCharset::utf_8:
        return "Content-Type: text/plain; charset=UTF-8\r\n";
    case TextCharset::us_ascii:
        break;
    }
    return "Content-Type: text/plain; charset=US-ASCII\r\n";
}

std::string_view text_transfer_encoding_line(TextCharset charset) {
    // UTF-8 text has bytes above 0x7F, which 7bit does not allow; ISO-2022-JP and US-ASCII stay
    // within seven bits. The body must be encoded to match this line.
    return charset == TextCharset::utf_8 ? "Content-Transfer-Encoding: base64\r\n"
                                         : "Content-Transfer-Encoding: 7bit\r\n";
}

}  // namespace qavo
