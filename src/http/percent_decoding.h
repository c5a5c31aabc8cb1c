// Percent decoding of URL pieces.
#pragma once

#include <cstddef>

namespace qavo {

// Copies `source` to `target`, turning "%" and two hexadecimal digits (either
// case) into the byte they denote; any other byte, a lone "%" included, is
// copied unchanged. At most `max_bytes` bytes are written, then a NUL (so
// `target` holds max_bytes + 1).
void percent_decode(char* target, const char* source, std::size_t max_bytes);

// As percent_decode, then every well-formed UTF-8 character (two to four
// bytes; browsers send non-ASCII path pieces that way) is written in
// Shift_JIS, a character that Shift_JIS lacks as "_" (as a stored file name
// holds it); other bytes are copied unchanged.
void percent_decode_utf8(char* target, const char* source, std::size_t max_bytes);

}  // namespace qavo
