// The encoder of outgoing header lines: Japanese text (Shift_JIS double-byte
// characters and half-width katakana, the latter widened one by one without
// voiced-mark combination) becomes "=?ISO-2022-JP?B?...?=" encoded words;
// ASCII stays as it is, outside the words. Long lines are folded.
//
// In a mail that goes out in UTF-8, and in any line that holds a character
// ISO-2022-JP cannot carry (a character mark, a character of the NEC or IBM
// extensions), the words are "=?UTF-8?B?...?=" instead: the characters as
// they are (half-width katakana too), each word at most 75 columns long and
// never splitting a character, folded as above.
#pragma once

#include <cstddef>

#include "common/byte_sink.h"
#include "mime/mail_charset.h"

namespace qavo {

// Encodes one NUL-terminated header line after formatting (for example
// "Subject: %s\r\n" with the text filled in) and writes it to `out`. Each
// encoded word and each fold is written whole.
//
// Folding: at a "," or a blank (not right after ":"), when the column plus
// the rest of the line reaches 80 and more than the line end follows, the
// line is folded; an encoded word is closed when it would reach past about
// 70 columns, and the line folded after it when more text follows. A fold
// is a CR LF put before a blank: the blank of the text itself where there is
// one, otherwise an added blank (after a "," that no blank follows). So
// unfolding (removing the CR LF) gives back the text.
//
// A run of blanks between two Japanese words is put inside the encoded
// word: readers drop white space between two adjacent encoded words, and
// the blank would otherwise be lost.
//
// ASCII text that touches Japanese text stays outside the words, unless a
// line would then pass 78 columns: a fold needs a blank, and text such as
// "3月5日10時会議室B" has none. Then such ASCII goes into the words (in a
// Subject any of it, elsewhere all but the bytes that structure addresses
// and parameters), and the line folds between words, so no line passes 78
// columns unless plain ASCII of that length stands without a blank.
void encode_header(const char* line, ByteSink& out, TextCharset charset = TextCharset::iso_2022_jp);

// The same into `target` of `capacity` bytes: NUL-terminated (when capacity
// is at least 1) and cut before the first piece (a byte, a fold or a whole
// encoded word) that does not fit. Returns the length written without the
// NUL. The output can be many times longer than the line (a lone
// half-width kana between blanks takes about 30 bytes).
std::size_t encode_header(char* target, std::size_t capacity, const char* line,
                          TextCharset charset = TextCharset::iso_2022_jp);

}  // namespace qavo
