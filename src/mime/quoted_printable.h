// The quoted-printable decoder of one line (the line end already removed).
#pragma once

#include <cstddef>

namespace qavo {

// Decodes the `length` bytes of one quoted-printable line into `target`
// (room for length + 3 bytes) and returns the length written, without the
// NUL that follows it. "=" and two hexadecimal digits (either case) give one
// byte. A last "=" is a soft line break: nothing is added, so the next line
// joins this one; otherwise CR LF ends the output (an empty line gives just
// CR LF, a NUL as last byte is not copied). An "=" that is not followed by
// two hexadecimal digits is copied as it is, and so are the bytes after it.
std::size_t quoted_printable_decode_line(char* target, const char* text, std::size_t length);

}  // namespace qavo
