// Text that carries no charset label (a mail without MIME headers, raw
// bytes in a header field or a parameter) is guessed: UTF-8 when it is
// valid UTF-8 that cannot be anything else, otherwise the guess between
// Shift_JIS and EUC-JP of japanese_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

enum class GuessedCharset : std::uint8_t {
    none,  // nothing multi-byte: ASCII, or ISO-2022-JP (7-bit)
    shift_jis,
    euc_jp,
    utf_8,
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// with at least one multi-byte character.
//
// `whole`: the text is complete (a header value, a name, an HTML part), so
// a multi-byte character that its end cuts makes it no UTF-8, and any valid
// UTF-8 is UTF-8: "Säying" is not "Sﾃ､ying". Otherwise (a piece of a longer
// text, the first line of a body) such a character counts as valid, and at
// least one character must be one that no other guess explains: a three- or
// four-byte character, or a two-byte one with a byte outside the half-width
// katakana range (0xA1-0xDF); a piece made only of two-byte characters whose
// bytes are all half-width katakana ("ﾃｽ" is also the UTF-8 of "ý") stays
// with the Japanese guess, which the rest of the text may still need.
bool is_distinct_utf8(std::string_view text, bool whole = true);

GuessedCharset guess_text_charset(std::string_view text, bool whole = true);

// Converts a whole unlabelled text by its guess into `target` (`capacity`
// bytes, NUL included): UTF-8 to Shift_JIS with character marks, EUC-JP to
// Shift_JIS; anything else is copied. Cut before the first character that
// does not fit. Returns the length without the NUL.
std::size_t convert_unlabelled_text(std::string_view text, char* target, std::size_t capacity);

}  // namespace qavo
