// Percent decoding of URL pieces.
#pragma once

#include <cstddef>

namespace qavo {

// Copies `source` to `target`, turning "%" and two hexadecimal digits (either
// case) into the byte they denote; any other byte, a lone "%" included, is
// copied unchanged. At most `max_bytes` bytes are written, then a NUL (so
// `target` holds max_bytes + 1).
void percent_decode(char* target, const char* source, std::size_t max_bytes);

// As percent_decode, but escaped bytes are gathered in groups of up to three:
// three that start with a byte 1110xxxx are read as one UTF-8 character and
// written in Shift_JIS (browsers send non-ASCII file names that way); other
// groups are written unchanged.
void percent_decode_utf8(char* target, const char* source, std::size_t max_bytes);

}  // namespace qavo
