// Characters that the system's Shift_JIS (CP932) cannot hold: an emoji,
// most Chinese and Korean characters, accented Latin letters. Mail in UTF-8
// and other charsets carries them, and so do forms posted from the pages
// (the browser sends them as numeric character references). Inside the
// system's Shift_JIS texts such a character is kept as a character mark:
//
//     ESC "#" <code point in upper-case hexadecimal, no leading zero> ";"
//
// for example ESC "#1F600;" for U+1F600. A mark is made of ESC and ASCII
// bytes only, so it survives everything that handles Shift_JIS text (no
// byte of it is a lead byte, a kana, a blank, a line end or an HTML
// special), and it is never longer than the decimal reference "&#N;" it
// may replace. Where the text leaves the system the mark becomes the
// character again: a numeric character reference in a page, "〓" in a text
// file, "_" in a file name, the character itself in UTF-8 mail.
//
// Only canonical marks count: code points from U+0080 on (ASCII needs no
// mark), no surrogates, nothing above U+10FFFF, upper-case digits, no
// leading zero. Any other ESC sequence is no mark and is left to the
// ISO-2022-JP handling (a mail's own ESC "#" is an unknown escape there).
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

inline constexpr char kMarkEscape = '\x1B';
inline constexpr std::size_t kMaxCharacterMark = 9;      // ESC # 10FFFF ;
inline constexpr std::size_t kMaxCharacterReference = 10; // &#1114111;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The Shift_JIS substitute for a character that a text file cannot show:
// the geta mark "〓" (0x81 0xAC).
inline constexpr std::string_view kSubstituteCharacter = "\x81\xAC";

// A code point that a mark may carry.
constexpr bool is_markable(char32_t c) {
    return c >= 0x80 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Writes the mark of a markable code point into `out` (room for
// kMaxCharacterMark bytes); returns its length.
std::size_t write_character_mark(char32_t code_point, char* out);

// The length of the mark that begins at text[at] (0 when none begins
// there), with its code point in `code_point`.
std::size_t read_character_mark(std::string_view text, std::size_t at, char32_t& code_point);

// True when text[at] begins what the end of `text` cuts off before it could
// be told whether it is a mark: ESC, ESC "#", ESC "#" and hexadecimal
// digits that may still go on.
bool is_cut_character_mark(std::string_view text, std::size_t at);

// "&#N;" (decimal) for the code point; returns its length (at most
// kMaxCharacterReference bytes are written).
std::size_t write_character_reference(char32_t code_point, char* out);

// The bytes of one character of a Shift_JIS text with marks that begins at
// text[at] (at < text.size()): a whole mark, a lead byte and the byte
// after it, or one byte.
std::size_t text_unit_length(std::string_view text, std::size_t at);

// Replaces every mark of the `length` bytes of `text` by `replacement` (at
// most four bytes, so the text never grows) in place; returns the new
// length. Nothing else changes.
std::size_t replace_character_marks(char* text, std::size_t length, std::string_view replacement);

// True when `text` holds at least one mark.
bool has_character_mark(std::string_view text);

}  // namespace qavo
