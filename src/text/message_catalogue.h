// The bilingual texts of the web pages: labels, headings, button captions,
// notes and error messages. A page picks a text by its message index and by
// the language of the connection it answers. The texts are constant
// Shift_JIS (CP932) bytes; some are printf-style templates with "%s"/"%d"
// that the page using them fills.
#pragma once

#include <cstdint>

namespace qavo {

// The language of a connection's pages. A new connection is Japanese; a
// query element "lang=eng" makes it English.
enum class Language : std::uint8_t { japanese = 0, english = 1 };

// Message indexes run from 0 to kCatalogueSize - 1. Index 130 is unused and
// holds an empty text in both languages.
inline constexpr int kCatalogueSize = 163;

// The text of `index` in `language`: a NUL-terminated Shift_JIS string that
// lives as long as the program. English selects the English texts, any other
// value the Japanese ones. An index outside the catalogue gives "".
const char* catalogue_text(int index, Language language);

}  // namespace qavo
