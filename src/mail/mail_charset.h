// The charset that an outgoing text is labelled with, kept apart from the
// encoders. Mail whose characters all fit ISO-2022-JP goes out in it (or
// in US-ASCII when nothing Japanese is there); a mail that holds a
// character ISO-2022-JP cannot carry goes out in UTF-8, so that no
// character is lost.
#pragma once

#include <initializer_list>
#include <string_view>

namespace qavo {

enum class TextCharset {
    us_ascii,     // nothing Japanese anywhere
    iso_2022_jp,  // the text and the headers go out in ISO-2022-JP
    utf_8,        // the text in base64 UTF-8, the headers in UTF-8 words
};

// True when every character of the Shift_JIS `text` (with character marks)
// can go out in ISO-2022-JP: ASCII, half-width katakana (which are widened)
// and the double-byte characters of JIS X 0208 (rows 1 to 8 and 16 to 84).
// A character mark, a character of the NEC or IBM extensions (①, ㈱, 髙 ...)
// or of the user-defined area do not fit. A lead byte without a trail byte
// is no character of any charset: the encoders write a full-width space for
// it, so it does not count against ISO-2022-JP.
bool fits_iso_2022_jp(std::string_view text);

// UTF-8 when any of the Shift_JIS `texts` holds a character that does not
// fit ISO-2022-JP; else ISO-2022-JP when any holds a double-byte character
// or a half-width katakana byte; else US-ASCII. The mail composer asks it
// about six texts: the Subject, the message text, and the From, To, Cc and
// Bcc lines.
TextCharset choose_text_charset(std::initializer_list<std::string_view> texts);

// "Content-Type: text/plain; charset=...\r\n" for the text of the mail.
std::string_view text_content_type_line(TextCharset charset);

// "Content-Transfer-Encoding: ...\r\n" for the text of the mail: base64 for
// UTF-8 (its bytes are 8-bit), 7bit otherwise.
std::string_view text_transfer_encoding_line(TextCharset charset);

}  // namespace qavo
