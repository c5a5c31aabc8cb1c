// The personal address book text as the address-book page reads and
// changes it: entries separated by commas, each "NAME <ADDRESS>" or
// "<ADDRESS>" alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavo {

// The text without its trailing line breaks.
std::string_view without_trailing_line_breaks(std::string_view text);

// The entries in order; empty entries (",," or a comma at an end) are
// skipped.
std::vector<std::string_view> address_book_entries(std::string_view book);

// An entry split as the plain form shows it: the name is the text before
// "<" without its leading blanks and trailing blanks and tabs; the address
// the text after "<" up to the first blank or ">".
struct BookEntryParts {
    std::string_view name;
    std::string_view address;
};
BookEntryParts split_book_entry(std::string_view entry);

// The name a sender gets in the address book, from the From text of a
// message: with "<" (not at the start) the text before the first double
// quote or "<", leading double quotes skipped; otherwise, with "(", the
// comment up to ")"; otherwise none. Bytes that cannot stand in a book name
// ("<", ">", "(", ")", ",", "@") are left out, and a name of nothing but
// blanks is no name.
std::string sender_name(std::string_view from);

// Adds the sender of `from` to `book` (the working copy of the address
// book): "NAME <ADDRESS>" or "<ADDRESS>", after a comma unless the book is
// empty. Nothing is added when the text holds no address or the address
// occurs anywhere in the book already. True when the book changed.
bool add_sender(std::string& book, std::string_view from);

// True when the text holds "<" outside double-byte characters: it has at
// least one entry and may become the user's address book.
bool holds_entry(std::string_view book);

// Rows of the script form's select list: the text rows of the write form
// on MSIE and version-5 browsers and for a user without address book;
// otherwise as many rows as entries (commas plus one), at least 10.
int book_list_rows(unsigned browser_flags, std::string_view stored_book, int text_rows);

}  // namespace qavo
