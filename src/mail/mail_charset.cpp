#include "mail/mail_charset.h"

#include "common/text.h"
#include "mail/jis_shift_jis.h"

namespace qavo {
namespace {

bool holds_japanese(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (is_lead_byte(byte) || is_half_width_kana(byte)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TextCharset choose_text_charset(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
        if (holds_japanese(text)) {
            return TextCharset::iso_2022_jp;
        }
    }
    return TextCharset::us_ascii;
}

std::string_view text_content_type_line(TextCharset charset) {
    switch (charset) {
    case TextCharset::iso_2022_jp:
        return "Content-Type: text/plain; charset=ISO-2022-JP\r\n";
    case TextCharset::us_ascii:
        break;
    }
    return "Content-Type: text/plain; charset=US-ASCII\r\n";
}

}  // namespace qavo
