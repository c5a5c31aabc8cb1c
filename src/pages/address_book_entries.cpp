/*
 * Cuts the comma-separated address book text into entries and their parts, and builds a new entry
 * from a message's From text. The page takes the pieces from address_book_entries and, for the
 * plain form, hands each to split_book_entry; both return views into the caller's text, which must
 * outlive them. add_sender changes a string the caller owns and stores nothing, so saving the
 * result is up to the caller.
 */
#include "pages/address_book_entries.h"

#include <cstring>

#include "common/text.h"
#include "mime/mail_address.h"
#include "http/connection.h"

namespace qavo {

namespace {

constexpr int kFewestListRows = 10;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The position of `byte` outside double-byte characters, or npos.
std::size_t find_single_byte(std::string_view text, char byte) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lead byte at the very end has no partner and is compared like a single byte.
        if (is_lead_byte(text[i]) && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == byte) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The name with the bytes of the address syntax left out.
std::string usable_name(std::string_view name) {
    std::string kept;
    bool only_blanks = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Double-byte characters are copied whole: in Shift-JIS the second byte can be 0x40, the
        // code of '@', and dropping it would break the character.
        if (is_lead_byte(name[i]) && i + 1 < name.size()) {
            kept.append(name.substr(i, 2));
            only_blanks = false;
            ++i;
            continue;
        }
        if (std::strchr("<>(),@", name[i]) != nullptr) {
            continue;
        }
        only_blanks = only_blanks && is_blank(name[i]);
        kept += name[i];
    }
    return only_blanks ? std::string() : kept;
}

}  // namespace

std::string_view without_trailing_line_breaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> address_book_entries(std::string_view book) {
    std::vector<std::string_view> entries;
    while (!book.empty()) {
        std::size_t comma = find_single_byte(book, ',');
        // Without a comma, substr takes the whole rest and the loop ends at the break below.
        std::string_view entry = book.substr(0, comma);
        if (!entry.empty()) {
            entries.push_back(entry);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        book.remove_prefix(comma + 1);
    }
    return entries;
}

BookEntryParts split_book_entry(std::string_view entry) {
    BookEntryParts parts;
    // "Ann <a@b>" gives the name "Ann" and the address "a@b"; an entry without "<" becomes all
    // name with an empty address.
    std::size_t open = find_single_byte(entry, '<');
    std::string_view name = entry.substr(0, open);
    while (!name.empty() && name.front() == ' ') {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_blank(name.back())) {
        name.remove_suffix(1);
    }
    parts.name = name;
    if (open != std::string_view::npos) {
        std::string_view rest = entry.substr(open + 1);
        std::size_t end = rest.find_first_of(" >");
        parts.address = rest.substr(0, end);
    }
    return parts;
}

std::string sender_name(std::string_view from) {
    std::size_t open = find_single_byte(from, '<');
    if (open != std::string_view::npos) {
        if (open == 0) {
            return {};
        }
        std::string_view text = from;
        while (!text.empty() && text.front() == '"') {
            text.remove_prefix(1);
        }
        // Both positions count from behind the leading quotes: for "Ann" <a@b> with its quotes,
        // quote is 3 and angle 5, so the name is Ann. A missing quote is npos, the largest value,
        // and angle wins.
        std::size_t quote = find_single_byte(text, '"');
        std::size_t angle = find_single_byte(text, '<');
        return usable_name(text.substr(0, quote < angle ? quote : angle));
    }
    std::size_t comment = find_single_byte(from, '(');
    if (comment == std::string_view::npos) {
        return {};
    }
    std::string_view text = from.substr(comment + 1);
    return usable_name(text.substr(0, find_single_byte(text, ')')));
}

bool add_sender(std::string& book, std::string_view from) {
    // The copy supplies the closing zero that c_str() promises and a string_view does not.
    std::string text(from);
    char address[kLineCapacity];
    extract_address(address, sizeof address, text.c_str());
    if (address[0] == '\0' || book.find(address) != std::string::npos) {
        return false;
    }
    std::string name = sender_name(from);
    if (!book.empty()) {
        book += ',';
    }
    if (!name.empty()) {
        book += name;
        book += ' ';
    }
    book += '<';
    book += address;
    book += '>';
    return true;
}

bool holds_entry(std::string_view book) { return find_single_byte(book, '<') != std::string_view::npos; }

int book_list_rows(unsigned browser_flags, std::string_view stored_book, int text_rows) {
    if ((browser_flags & (browser_flag::msie | browser_flag::version5)) != 0 || stored_book.empty()) {
        return text_rows;
    }
    // Three commas count as 4 rows and are raised to 10; twelve commas give 13.
    int rows = 1;
    for (std::size_t i = 0; i < stored_book.size(); ++i) {
        if (is_lead_byte(stored_book[i]) && i + 1 < stored_book.size()) {
            ++i;
        } else if (stored_book[i] == ',') {
            ++rows;
        }
    }
    return rows < kFewestListRows ? kFewestListRows : rows;
}

}  // namespace qavo
