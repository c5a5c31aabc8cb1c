/*
 * Sorts a Content-Type value into one of the small kind numbers by cutting two tokens from its
 * front and comparing them with known names. The kind of the part before is passed in by the
 * caller, so nothing is remembered between calls.
 */
#include "mime/mime_kind.h"

#include <cstddef>

namespace qavo {

namespace {

bool is_separator(char c, std::string_view separators) { return separators.find(c) != std::string_view::npos; }

// The token at `at` after a run of separators; `at` moves behind it.
std::string_view take_token(std::string_view text, std::size_t& at, std::string_view separators) {
    while (at < text.size() && is_separator(text[at], separators)) {
        ++at;
    }
    std::size_t start = at;
    while (at < text.size() && !is_separator(text[at], separators)) {
        ++at;
    }
    return text.substr(start, at - start);
}

// Only `a` is folded, so `b` must be given in lower case.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::int16_t content_type_kind(std::string_view content_type, std::int16_t kind_before) {
    std::size_t at = 0;
    std::string_view type = take_token(content_type, at, " \t/");
    if (type.empty()) {
        return kind_before;
    }
    // take_token stops in front of the "/", and this call skips it: "text/html; charset=x" gives
    // "text", then "html".
    std::string_view subtype = take_token(content_type, at, " \t/;");
    if (equal_nocase(type, "text")) {
        if (equal_nocase(subtype, "html")) {
            return mime_kind::html;
        }
        return kind_before == mime_kind::alternative ? mime_kind::alternative_text : mime_kind::text;
    }
    if (equal_nocase(type, "image")) {
        return mime_kind::image;
    }
    if (equal_nocase(type, "multipart")) {
        return equal_nocase(subtype, "alternative") ? mime_kind::alternative : mime_kind::multipart;
    }
    return mime_kind::other;
}

// The kinds without the mark are listed, so every other value counts as having attachments, and so
// would a new kind until it is named here.
bool kind_has_attachments(std::int16_t kind) {
    return kind != mime_kind::text && kind != mime_kind::html && kind != mime_kind::alternative;
}

}  // namespace qavo
