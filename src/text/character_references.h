// Forms posted from the pages arrive in Shift_JIS, the pages' charset. A
// character that Shift_JIS cannot hold (an emoji, a Chinese or Korean
// character, an accented letter, also in the quoted text of a mail that
// came in UTF-8) is sent by the browser as a numeric character reference:
// "&#128512;", from some browsers "&#x1F600;". These are turned back into
// the characters, as the system keeps them: Shift_JIS bytes where CP932 has
// the character, its character mark otherwise (common/character_mark.h).
#pragma once

#include <cstddef>

namespace qavo {

// Decodes the references in the `length` bytes of `text` in place and
// returns the new length (the text never grows: a mark is never longer
// than the reference it replaces); a NUL is written after the text when
// it got shorter. Only references to characters from U+0080 on count: a
// browser writes no others, so "&#38;" or "&#60;" in a text is what the
// user typed and stays. References to no character (surrogates, beyond
// U+10FFFF), with too many digits or without their ";" stay as well.
// Double-byte characters are stepped over whole.
std::size_t decode_character_references(char* text, std::size_t length);

}  // namespace qavo
