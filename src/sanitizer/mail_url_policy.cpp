/*
 * Decides whether a URL from a mail may stay, and in which form. clean_mail_url() first takes out
 * the bytes a browser ignores and reads the scheme from the result, so that the check and the
 * browser look at the same URL; scheme and use together then decide. Only an accepted URL is
 * written back: after a refusal the caller's string still holds the raw form, so the return value
 * must be looked at.
 */
#include "sanitizer/mail_url_policy.h"

namespace qavo {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// What a browser's URL parser does before it reads a URL.
std::string stripped(std::string_view url) {
    // The casts below matter where char is signed: bytes from 0x80 up would be negative, count as
    // blanks and be cut from the ends.
    std::size_t from = 0;
    std::size_t to = url.size();
    while (from < to && static_cast<unsigned char>(url[from]) <= 0x20) ++from;
    while (to > from && static_cast<unsigned char>(url[to - 1]) <= 0x20) --to;
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (url[i] != '\t' && url[i] != '\n' && url[i] != '\r') out.push_back(url[i]);
    }
    return out;
}

// The scheme in lower case ("" when the URL has none).
std::string scheme_of(std::string_view url) {
    if (url.empty() || !is_alpha(url[0])) return {};
    std::size_t i = 1;
    while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
        ++i;
    }
    // The colon must follow directly: "a/b:c" has no scheme, as "/" ends the scan first.
    if (i >= url.size() || url[i] != ':') return {};
    std::string scheme;
    for (std::size_t k = 0; k < i; ++k) scheme.push_back(lower(url[k]));
    return scheme;
}

// A Content-ID that can stand as the last part of a "/mail/~" path: no
// separators, no query or fragment, no dot segment, ASCII only.
bool plain_content_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        // "%" is not in the list, so an id such as "a%2Fb" is refused, not decoded.
        bool ok = is_alpha(c) || is_digit(c) || std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool image_data_url(std::string_view url) {
    // The caller has matched the scheme "data", so these five bytes are there.
    std::string_view rest = url.substr(5);  // behind "data:"
    if (!starts_nocase(rest, "image/")) return false;
    rest.remove_prefix(6);
    for (std::string_view type : {"png", "gif", "jpeg", "jpg", "webp", "bmp"}) {
        // The type must end at ";" or ",": "image/pngx," is refused, and so is "image/svg+xml,",
        // whose type is not in the list.
        if (starts_nocase(rest, type) && rest.size() > type.size() &&
            (rest[type.size()] == ';' || rest[type.size()] == ',')) {
            return true;
        }
    }
    return false;
}

// Browsers read "\" as "/" in web URLs, so "\\host/x" names a host just as "//host/x" does.
bool network_path(std::string_view url) {
    return url.size() >= 2 && (url[0] == '/' || url[0] == '\\') && (url[1] == '/' || url[1] == '\\');
}

}  // namespace

bool clean_mail_url(std::string& url, MailUrlUse use, const MailLinks& links) {
    std::string clean = stripped(url);
    std::string scheme = scheme_of(clean);
    bool ok = false;
    if (scheme == "http" || scheme == "https") {
        ok = true;
    } else if (scheme == "mailto") {
        ok = use == MailUrlUse::link;
    } else if (scheme == "data") {
        ok = use == MailUrlUse::image && image_data_url(clean);
    } else if (scheme == "cid") {
        std::string_view id = std::string_view(clean).substr(4);
        if (use != MailUrlUse::image || !plain_content_id(id)) return false;
        std::string rewritten = "/mail/~";
        rewritten += links.login_name;
        rewritten += '/';
        rewritten += id;
        rewritten += links.link_suffix;
        clean = std::move(rewritten);
        ok = true;
    } else if (scheme.empty()) {
        ok = network_path(clean) || (use == MailUrlUse::link && !clean.empty() && clean[0] == '#');
    }
    if (ok) url = std::move(clean);
    return ok;
}

}  // namespace qavo
