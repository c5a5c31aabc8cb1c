/*
 * Decides which charset an outgoing mail is labelled with and supplies the matching header lines.
 * choose_text_charset asks fits_iso_2022_jp about each text first and holds_japanese second, and
 * the two line functions turn its answer into the Content-Type and Content-Transfer-Encoding
 * lines, so both must be given the same charset.
 */
#include "mail/mail_charset.h"

#include "common/character_mark.h"
#include "common/text.h"
#include "mail/jis_shift_jis.h"

namespace qavo {
namespace {

// Looks at single bytes without pairing them; a trail byte cannot mislead it, because the lead
// byte before it has already given true.
bool holds_japanese(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (is_lead_byte(byte) || is_half_width_kana(byte)) {
            return true;
        }
    }
    return false;
}

// A JIS X 0208 row that holds characters: 1 to 8 (symbols, digits, kana,
// Greek, Cyrillic, box drawing) and 16 to 84 (the kanji).
bool is_jis_x0208_row(unsigned row) { return (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74); }

}  // namespace

bool fits_iso_2022_jp(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(kMarkEscape)) {
            char32_t ignored;
            // An escape byte that does not begin a valid mark is passed over like ASCII.
            if (read_character_mark(text, i, ignored) != 0) {
                return false;
            }
        } else if (is_lead_byte(c) && i + 1 < text.size() &&
                   is_shift_jis_trail(static_cast<unsigned char>(text[i + 1]))) {
            // The ++i steps over the trail byte, which could otherwise be taken for a lead byte.
            // The high byte of the code is the row plus 0x20, so 0x2D21 lies in row 13 and does
            // not fit.
            std::uint16_t code = shift_jis_to_jis(c, static_cast<unsigned char>(text[++i]));
            if (code == 0 || !is_jis_x0208_row(code >> 8)) {
                return false;
            }
        }
    }
    return true;
}

TextCharset choose_text_charset(std::initializer_list<std::string_view> texts) {
    TextCharset charset = TextCharset::us_ascii;
    for (std::string_view text : texts) {
        if (!fits_iso_2022_jp(text)) {
            // One such text settles it for the whole mail, whatever the earlier texts gave.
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
    return charset == TextCharset::utf_8 ? "Content-Transfer-Encoding: base64\r\n"
                                         : "Content-Transfer-Encoding: 7bit\r\n";
}

}  // namespace qavo
