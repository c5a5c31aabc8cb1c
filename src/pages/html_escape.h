// Values of users and of mail (names, addresses, signatures, address-book
// entries) put into the pages' HTML: "&", "<", ">" and the double quote
// become entities, so a value can neither end the attribute or element it
// stands in nor be taken for markup, and a browser posts it back exactly as
// it was. Everything else (Shift_JIS, half-width katakana) is left as it is
// and goes through the OutputBuffer's plain mode like every page text.
// (No trail byte of a double-byte character is one of the four bytes.)
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

struct Connection;

// Escapes as much of `text` as fits into `target` (capacity >= 1, always
// NUL-terminated; an entity or a double-byte character is never cut).
// `taken` is the number of bytes of `text` used. Returns the length written.
std::size_t escape_html(std::string_view text, char* target, std::size_t capacity, std::size_t& taken);

// A short value escaped for a format string (cut when it does not fit).
template <std::size_t Capacity>
class EscapedText {
public:
    explicit EscapedText(std::string_view text) {
        std::size_t taken = 0;
        escape_html(text, bytes_, Capacity, taken);
    }
    const char* c_str() const { return bytes_; }

private:
    char bytes_[Capacity];
};

// Writes `text` escaped, whatever its length, in plain mode.
void write_escaped(Connection& connection, std::string_view text);

}  // namespace qavo
