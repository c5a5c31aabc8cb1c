// Texts from a mail or a post placed inside a form: as the value of an
// HTML attribute, or as the content of a text area or list option. Either
// way they stay text: the browser never reads any of their bytes as markup,
// and every such text is ended as mail text, so that a cut double-byte
// character or an open JIS stretch cannot take in the page's own HTML that
// follows it.
#pragma once

#include <string_view>

namespace qavo {

struct Connection;

// Writes `text` (Shift_JIS or ISO-2022-JP; at most 4095 bytes are used) for
// a value between double quotes: the text is converted to Shift_JIS, '"',
// '<', '>' and '&' become entities, and a lead byte without its trail byte
// is dropped.
void write_attribute_text(Connection& connection, std::string_view text);

// Writes `text` (Shift_JIS or ISO-2022-JP) as element content in the
// escaping mode of the output buffer ('<', '>' and '&' become entities),
// keeping runs of blanks as they are, since a browser would hand a
// non-breaking space back as a different character. With a quotation mark,
// the mark is put before every line after the first (that is, after every
// line feed that more text follows); the mark is escaped too.
void write_element_text(Connection& connection, std::string_view text,
                        std::string_view quotation_mark = {});

}  // namespace qavo
