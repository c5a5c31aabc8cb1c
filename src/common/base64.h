// base64 (RFC 2045 alphabet) both ways. Neither direction adds a NUL.
#pragma once

#include <cstddef>

namespace qavo {

// Characters that base64_encode writes for `length` bytes.
constexpr std::size_t base64_encoded_length(std::size_t length) { return (length + 2) / 3 * 4; }
// Room that base64_decode may need for a text of `length` characters.
constexpr std::size_t base64_decoded_capacity(std::size_t length) { return length / 4 * 3 + 2; }

// Three bytes to four characters; the last group is padded with "=" to
// four characters. No line breaks (callers cut the text into lines).
// Returns the number of characters written.
std::size_t base64_encode(char* target, const void* bytes, std::size_t length);

// Four characters to three bytes; decoding stops at the first "=". Each call
// starts a new group; an incomplete last group of two or three characters
// still gives its one or two bytes. Characters outside the alphabet (line
// breaks, blanks, anything else) are skipped, so a line with a stray CR or
// blank decodes like the clean line. Returns the number of bytes written.
std::size_t base64_decode(char* target, const char* text, std::size_t length);

}  // namespace qavo
