// The charset that an outgoing text is labelled with, kept apart from the
// encoders. Mail whose characters all fit ISO-2022-JP goes out in it (or
// in US-ASCII when nothing Japanese is there); a mail that holds a
// character ISO-2022-JP cannot carry goes out in UTF-8, so that no
// character is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace qavo {

enum class TextCharset {
    us_ascii,     // nothing Japanese anywhere
    iso_2022_jp,  // the text and the headers go out in ISO-2022-JP
    utf_8,        // the text in base64 UTF-8, the headers in UTF-8 words
};

// The characters that CP932 holds only as a look-alike but ISO-2022-JP
// carries as themselves: WAVE DASH, DOUBLE VERTICAL LINE, MINUS SIGN and
// the cent, pound and not signs are what the JIS X 0208 codes of those
// look-alikes stand for (browsers on some systems type WAVE DASH for "〜").
// Their Shift_JIS look-alike, or kNoShiftJisCode for any other character.
std::uint16_t iso_2022_jp_look_alike(char32_t code_point);

// True when every character of the Shift_JIS `text` (with character marks)
// can go out in ISO-2022-JP: ASCII, half-width katakana (which are widened),
// the double-byte characters of JIS X 0208 (rows 1 to 8 and 16 to 84) and
// the marks of the characters above. Any other character mark, a character
// of the NEC or IBM extensions (①, ㈱, 髙 ...) or of the user-defined area
// does not fit. A lead byte without a trail byte
// is no character of any charset: the encoders write a full-width space for
// it, so it does not count against ISO-2022-JP.
bool fits_iso_2022_jp(std::string_view text);

// UTF-8 when any of the Shift_JIS `texts` holds a character that does not
// fit ISO-2022-JP; else ISO-2022-JP when any holds a double-byte character,
// a half-width katakana byte or a character mark; else US-ASCII. The mail
// composer asks it about six texts: the Subject, the message text, and the
// From, To, Cc and Bcc lines.
TextCharset choose_text_charset(std::initializer_list<std::string_view> texts);

// Before a text goes out in ISO-2022-JP: the marks of the characters above
// become their Shift_JIS look-alikes, in place (the text never grows);
// returns the new length.
std::size_t use_iso_2022_jp_look_alikes(char* text, std::size_t length);

// "Content-Type: text/plain; charset=...\r\n" for the text of the mail.
std::string_view text_content_type_line(TextCharset charset);

// "Content-Transfer-Encoding: ...\r\n" for the text of the mail: base64 for
// UTF-8 (its bytes are 8-bit), 7bit otherwise.
std::string_view text_transfer_encoding_line(TextCharset charset);

}  // namespace qavo
