// Character references in attribute values, decoded as a browser decodes
// them, and the decoded value written back as attribute text.
//
// The sanitiser decides on decoded values ("jav&#x09;ascript&colon;" is a
// javascript: URL) and writes back exactly what it decided on, so the
// browser cannot read anything else out of the value. Decoded texts are
// Shift_JIS bytes; a code point that a reference gave and that is not ASCII
// is kept as kCodePointMark, upper-case hexadecimal digits and ";" (the mark
// byte 0xFF never occurs in the filtered mail text).
#pragma once

#include <string>
#include <string_view>

namespace qavo {

constexpr char kCodePointMark = '\xFF';

// Decodes the references in an attribute value (numeric and the named ones
// of our table; a name we do not know stays text, as "&" followed by it).
std::string decode_attribute_value(std::string_view raw);

// Appends a code point to a decoded text: ASCII as its byte, others marked.
void append_code_point(std::string& decoded, char32_t code_point);

// Reads a mark at text[i] (which holds kCodePointMark); returns the code
// point and moves i behind the mark. A kCodePointMark byte that begins no
// well-formed mark (one to six hexadecimal digits up to U+10FFFF and ";")
// is a stray byte of the mail: U+FFFD, and i moves past that byte only.
char32_t read_code_point_mark(std::string_view text, std::size_t& i);

// The decoded value as the text between double quotes: '"', '&', '<', '>',
// control bytes and marked code points become references.
std::string attribute_value_html(std::string_view decoded);

}  // namespace qavo
