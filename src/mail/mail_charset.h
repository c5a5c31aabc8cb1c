// The charset that an outgoing text is labelled with. The choice is kept
// apart from the encoders so that a charset for characters ISO-2022-JP
// cannot carry can join it later.
#pragma once

#include <initializer_list>
#include <string_view>

namespace qavo {

enum class TextCharset {
    us_ascii,     // nothing Japanese anywhere
    iso_2022_jp,  // the text and the headers go out in ISO-2022-JP
};

// ISO-2022-JP when any of the Shift_JIS `texts` holds a double-byte
// character or a half-width katakana byte, US-ASCII otherwise. The mail
// composer asks it about six texts: the Subject, the message text, and the
// From, To, Cc and Bcc lines.
TextCharset choose_text_charset(std::initializer_list<std::string_view> texts);

// "Content-Type: text/plain; charset=...\r\n" for the text of the mail.
std::string_view text_content_type_line(TextCharset charset);

}  // namespace qavo
