// URL encoding of a text that becomes part of a link of this server (a
// date, an address): the bytes that a URL may carry as they are stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

// Copies `text` into `target` of `capacity` bytes (NUL included). Bytes from
// 0x2A to 0x7A stay, except "+,/:;<=>?@[\]^", the grave accent and "%";
// every other byte (controls, blank, "!" to ")", those listed, everything
// above "z", Shift_JIS bytes included) becomes "%XX". A byte is written
// whole or not at all: the encoding stops at the first byte that does not
// fit. Returns the length written (without the NUL).
std::size_t url_encode(char* target, std::size_t capacity, std::string_view text);

}  // namespace qavo
