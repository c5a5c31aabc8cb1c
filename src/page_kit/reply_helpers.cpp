/*
 * Derives the address, the subject and the extra recipients of an answer from header texts in
 * Shift_JIS. Searches for brackets and blanks step over double-byte characters whole, because the
 * second byte of one can equal "]". The address and subject functions narrow a view of the header
 * and copy only the result into the target. Both reply-all functions walk their lists through
 * HeaderAddresses, which turns one comma-separated piece after another into a bare address, so
 * they compare like with like.
 */
#include "page_kit/reply_helpers.h"

#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "mime/mail_address.h"

namespace qavo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Position of the first byte of `text` that `stops` accepts, stepping over
// double-byte characters whole; text.size() when there is none.
template <typename Stop>
std::size_t find_first(std::string_view text, Stop stops) {
    // A lead byte at the very end moves i past the end, which only ends the loop; the result is
    // then text.size(), so callers can pass it straight to substr() to mean "the whole rest".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_lead_byte(text[i])) {
            ++i;
        } else if (stops(text[i])) {
            return i;
        }
    }
    return text.size();
}

// Position of the last `byte` of `text` outside double-byte characters, or
// text.size() when there is none.
std::size_t find_last(std::string_view text, char byte) {
    std::size_t found = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_lead_byte(text[i])) {
            ++i;
        } else if (text[i] == byte) {
            found = i;
        }
    }
    return found;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The bare address of one header text (not split at commas: a sender's name
// may hold one).
void bare_address(std::string_view text, ReplyText& address) {
    // extract_address takes a terminated string, which a view need not be, so the text is copied
    // with one byte kept for the terminator. The result is written straight into the buffer of
    // `address`; recount() must follow to bring its length in line.
    char copy[ReplyText::capacity];
    std::size_t length = sjis_safe_length(text.data(), text.size(), sizeof copy - 1);
    if (length != 0) std::memcpy(copy, text.data(), length);
    copy[length] = '\0';
    extract_address(address.data(), ReplyText::capacity, copy);
    address.recount();
}

}  // namespace

void reply_address(std::string_view reply_to, std::string_view from, ReplyText& target) {
    std::string_view text = reply_to.empty() ? from : reply_to;
    std::size_t open = find_last(text, '<');
    if (open < text.size()) {
        text.remove_prefix(open + 1);
        text = text.substr(0, find_first(text, [](char c) { return c == '>' || is_blank(c); }));
    } else {
        std::size_t start = 0;
        while (start < text.size() && (is_blank(text[start]) || text[start] == '(')) ++start;
        text.remove_prefix(start);
        text = text.substr(0, find_first(text, [](char c) { return c == '(' || is_blank(c); }));
    }
    target.assign(text);
}

void reply_subject(std::string_view subject, ReplyText& target) {
    target.clear();
    if (subject.empty()) return;
    if (subject.front() == '[') {
        // The search starts after the "[", so 1 is added to get a position in `subject`. In "[ml
        // 12] Hello" the "]" is found at 5, close becomes 6, and removing 7 bytes leaves " Hello".
        // With no "]" the sum equals subject.size(), and the test below keeps the text whole.
        std::size_t close = find_first(subject.substr(1), [](char c) { return c == ']'; }) + 1;
        if (close < subject.size()) subject.remove_prefix(close + 1);
    }
    std::size_t start = 0;
    while (start < subject.size() && is_blank(subject[start])) ++start;
    subject.remove_prefix(start);
    bool already_reply = subject.size() >= 3 && (subject[0] == 'r' || subject[0] == 'R') &&
                         (subject[1] == 'e' || subject[1] == 'E') && subject[2] == ':';
    if (!already_reply) target.assign("Re: ");
    target.append(subject);
}

bool HeaderAddresses::next(ReplyText& address) {
    while (!rest_.empty()) {
        std::size_t comma = rest_.find(',');  // a comma is never half of a Shift_JIS character
        std::string_view piece = rest_.substr(0, comma);
        // The piece is taken off before its address is looked at, so a piece without an address
        // cannot stall the loop.
        rest_.remove_prefix(comma == std::string_view::npos ? rest_.size() : comma + 1);
        bare_address(piece, address);
        if (!address.empty()) return true;
    }
    return false;
}

bool reply_all_adds_anybody(std::string_view to, std::string_view cc, std::string_view from,
                            std::string_view own_address) {
    ReplyText sender;
    bare_address(from, sender);
    ReplyText address;
    for (HeaderAddresses list(to); list.next(address);) {
        // An empty From gives an empty sender, which matches nothing here, since next() returns
        // true only with a non-empty address.
        if (!equal_nocase(address, own_address) && !equal_nocase(address, sender)) return true;
    }
    for (HeaderAddresses list(cc); list.next(address);) {
        if (!equal_nocase(address, own_address)) return true;
    }
    return false;
}

void reply_all_list(std::string_view to, std::string_view cc, std::string_view own_address,
                    ReplyAllText& target) {
    target.clear();
    ReplyText address;
    for (std::string_view header : {to, cc}) {
        for (HeaderAddresses list(header); list.next(address);) {
            if (equal_nocase(address, own_address)) continue;
            // An address goes in whole or not at all.
            std::size_t needed = address.size() + (target.empty() ? 0 : 1);
            // `needed` counts the joining comma, and the sum must stay below 600. With 590 bytes
            // in the list, an address of 8 still fits (599) and one of 9 does not. The first
            // address that does not fit ends the whole list, even if a later one is shorter.
            if (target.size() + needed >= ReplyAllText::capacity) return;
            if (!target.empty()) target.append(',');
            target.append(address.view());
        }
    }
}

}  // namespace qavo
