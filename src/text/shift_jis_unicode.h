// The system's Shift_JIS (CP932 as glibc's iconv reads and writes it) and
// Unicode, one character at a time. Two tables, built once from iconv on
// first use, answer every look-up without a call into iconv, so converters
// that go character by character (mail in other charsets coming in, UTF-8
// mail going out) stay cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

// A CP932 code: below 0x100 a single byte (ASCII, or half-width katakana
// 0xA1-0xDF), otherwise lead byte << 8 | trail byte.
inline constexpr std::uint16_t kNoShiftJisCode = 0xFFFF;

// The CP932 code of a Unicode character, or kNoShiftJisCode when CP932 has
// none: only codes that read back as the same character count. iconv also
// writes a few characters as codes that read back as others (WAVE DASH as
// the code of the full-width tilde, the minus sign as the full-width
// hyphen-minus, the yen sign as "\"): those stay out, so a mail's WAVE DASH
// reaches the page, the reply and the mail sent back as itself (browsers
// post it as a character reference) and not as the tilde.
std::uint16_t shift_jis_code_of(char32_t code_point);

// For a text file, where no character reference helps: the CP932 code that
// looks like a character CP932 does not hold (WAVE DASH, DOUBLE VERTICAL
// LINE, MINUS SIGN, EM DASH and the cent, pound and not signs, as iconv
// writes them), or kNoShiftJisCode.
std::uint16_t shift_jis_look_alike(char32_t code_point);

// The Unicode character of a CP932 code; 0 for codes that stand for none
// (and for NUL).
char32_t unicode_of_shift_jis(std::uint16_t code);

// Writes one Unicode character as the system keeps it: ASCII as its byte,
// a character of CP932 as its one or two bytes, any other as its character
// mark (U+FFFD's mark for a value that is no character). At most
// kMaxCharacterMark bytes; returns how many.
std::size_t write_shift_jis_character(char32_t code_point, char* out);

// The UTF-8 bytes of a code point (at most 4) into `out`; returns how many.
std::size_t encode_utf8(char32_t code_point, char* out);

// One character of a Shift_JIS text with character marks.
struct TextCharacter {
    char32_t code_point = 0;  // U+FFFD for bytes that stand for nothing
    std::size_t length = 1;   // bytes it takes
    bool complete = true;     // false: the text ends before the character does
};

// The character at text[at] (at < text.size()): a character mark, a
// double-byte character, or one byte. A lead byte or a mark that the end of
// the text cuts off is incomplete (a streaming reader keeps it for the next
// piece; its code point is U+FFFD, what it stands for when the text really
// ends there). A lead byte followed by a byte that cannot be its trail stands
// for U+FFFD alone; the next byte is read again.
TextCharacter read_text_character(std::string_view text, std::size_t at);

}  // namespace qavo
