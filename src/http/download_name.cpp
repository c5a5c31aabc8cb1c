/*
 * Re-encodes a stored name character by character from CP932 to UTF-8 and percent-escapes the
 * bytes that may not stand as they are in the header value.
 */
#include "http/download_name.h"

#include <cstring>

#include "text/shift_jis_unicode.h"

namespace qavo {

namespace {

bool is_attribute_character(unsigned char c) {
    // strchr also finds the terminating zero, so a zero byte is ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$&+-.^_`|~", c) != nullptr);
}

}  // namespace

std::string download_disposition_line(std::string_view cp932_name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = "Content-Disposition: attachment; filename*=UTF-8''";
    for (std::size_t at = 0; at < cp932_name.size();) {
        TextCharacter character = read_text_character(cp932_name, at);
        char utf8[4];
        std::size_t length = encode_utf8(character.code_point, utf8);
        for (std::size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(utf8[i]);
            if (is_attribute_character(c)) {
                line += static_cast<char>(c);
            } else {
                line += '%';
                // The CP932 bytes 82 A0 (U+3042) become E3 81 82, written "%E3%81%82".
                line += kHex[c >> 4];
                line += kHex[c & 0x0F];
            }
        }
        at += character.length;
    }
    line += "\r\n";
    return line;
}

}  // namespace qavo
