// Whole-text conversions of received Japanese text to the system's
// Shift_JIS: guessing Shift_JIS against EUC-JP, converting ISO-2022-JP,
// EUC-JP or Shift_JIS in place, converting EUC-JP lines, the widening
// bounded copy, and the test whether a text holds Japanese at all.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

// Results of the guess and kinds of the in-place conversion.
inline constexpr int kNoMultiByte = 0;  // guess: nothing multi-byte was found
inline constexpr int kGuessKind = 0;    // conversion kind: guess first
inline constexpr int kShiftJisKind = 1;
inline constexpr int kEucJpKind = 2;

// Guesses whether the `length` bytes of `text` are Shift_JIS or EUC-JP:
// 0 nothing multi-byte found, 1 Shift_JIS, 2 EUC-JP. A Shift_JIS pair with a
// byte below 0xA1, or a byte in 0xA1-0xFE followed by a byte outside that
// range, decides for Shift_JIS at once; pairs that fit both leave the last
// verdict. Never reads beyond the last byte.
int guess_encoding(const char* text, std::size_t length);

// Converts the `length` bytes of `text` to Shift_JIS in place and returns
// the new length; the result is never longer, and a NUL is written after it
// (so `text` must hold length + 1 bytes). `kind`: 0 guess (a text with
// nothing multi-byte counts as Shift_JIS), 1 Shift_JIS, 2 EUC-JP.
// ISO-2022-JP escape sequences are honoured in every kind: ESC $ @ and
// ESC $ B start two-byte text, ESC ( B and ESC ( J return to ASCII, ESC ( I
// starts 7-bit katakana; the sequences themselves are dropped. A carriage
// return or line feed ends an unterminated two-byte or katakana stretch
// (mail often omits the closing ESC ( B before a line end); inside a
// stretch, bytes that cannot be JIS are copied as they are. 7-bit katakana
// become half-width Shift_JIS katakana (they are widened on display).
// EUC-JP: see euc_line_to_shift_jis.
std::size_t convert_to_shift_jis(char* text, std::size_t length, int kind);

// Converts an EUC-JP line of `length` bytes to Shift_JIS into `target`
// (which may be `source` itself: the result is never longer) and writes a
// NUL after it; returns the length written. A pair of bytes in 0xA1-0xFE is
// a JIS X 0208 character; every other byte is copied. The single shift 0x8E
// with a half-width katakana byte becomes the full-width katakana (with
// voiced-mark combination when 0x8E and a voicing mark follow), as the
// system shows all katakana full-width; a JIS X 0212 character (0x8F and two
// bytes in 0xA1-0xFE) has no Shift_JIS code and becomes a full-width space.
std::size_t euc_line_to_shift_jis(char* target, const char* source, std::size_t length);

// A received header text (ASCII and Shift_JIS bytes, character marks and
// ISO-2022-JP stretches, as decode_encoded_words leaves it) in Shift_JIS,
// as a page shows it: two-byte stretches become Shift_JIS pairs, 7-bit
// katakana half-width katakana, and the escape sequences go. Half a pair,
// which a page never shows either, is dropped; every other byte stays.
// Writes at most `text.size()` bytes and a NUL into `target`; returns the
// length without the NUL.
std::size_t header_text_to_shift_jis(std::string_view text, char* target);

// Widening bounded copy of the NUL-terminated `source` into `target` of
// `capacity` bytes: at most capacity - 1 output bytes and a NUL (nothing at
// all when capacity is 0). Half-width katakana become full-width (with
// voiced-mark combination); a double-byte character is copied whole or not
// at all, and copying stops at the first character that does not fit.
// Shift-out (0x0E) switches to 7-bit katakana (bytes 0x21-0x5F stand for
// 0xA1-0xDF) until shift-in (0x0F) or a Shift_JIS lead byte; both shift
// bytes are dropped. A lead byte without a trail byte at the end is dropped.
// Returns the number of bytes written without the NUL.
std::size_t copy_widening(char* target, const char* source, std::size_t capacity);

// True when the NUL-terminated `text` holds a Shift_JIS lead byte or a
// half-width katakana byte.
bool is_japanese_text(const char* text);

}  // namespace qavo
