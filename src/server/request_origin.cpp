/*
 * Decides whether a posted form came from a page of this server by comparing the Origin, or
 * failing that the Referer, with the Host header. The source header is cut down to its host and
 * port, and a missing port is filled in on both sides, so that both are compared in the same form.
 * The pieces are views into the caller's text, which has to outlive the comparison.
 */
#include "server/request_origin.h"

#include "common/text.h"
#include "http/connection.h"

namespace qavo {

namespace {

// A scheme and the port a URL of it means when it names none.
struct Scheme {
    std::string_view prefix;
    std::string_view default_port;
};
constexpr Scheme kHttp{"http://", "80"};
constexpr Scheme kHttps{"https://", "443"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// "host" or "host:port", with the scheme's default port written out.
struct Authority {
    std::string_view host;
    std::string_view port;
};

// For "[::1]:8080" the search starts at the bracket, index 4, finds the colon at 5 and gives
// "[::1]" and "8080". Both "mail" and "mail:" get the default port.
Authority split_authority(std::string_view text, std::string_view default_port) {
    // An IPv6 literal keeps its colons inside the brackets.
    std::size_t search_from = text.size() > 0 && text[0] == '[' ? text.find(']') : 0;
    if (search_from == std::string_view::npos) {
        search_from = 0;
    }
    std::size_t colon = text.find(':', search_from);
    if (colon == std::string_view::npos) {
        return {text, default_port};
    }
    std::string_view port = text.substr(colon + 1);
    return {text.substr(0, colon), port.empty() ? default_port : port};
}

// The authority of a URL of `scheme`; false for any other scheme.
bool url_authority(std::string_view url, const Scheme& scheme, std::string_view& authority) {
    std::string_view prefix = scheme.prefix;
    if (url.size() < prefix.size() || !equal_nocase(url.substr(0, prefix.size()), prefix)) {
        return false;
    }
    std::string_view rest = url.substr(prefix.size());
    std::size_t end = rest.find_first_of("/?#");
    authority = end == std::string_view::npos ? rest : rest.substr(0, end);
    // User information before the last "@" is not part of the host: "mail@other" is compared as
    // "other".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool origin_differs(std::string_view host, std::string_view origin, std::string_view referer, bool over_tls) {
    std::string_view source = !origin.empty() ? trimmed(origin) : trimmed(referer);
    if (source.empty()) {
        return false;
    }
    const Scheme& scheme = over_tls ? kHttps : kHttp;
    std::string_view authority;
    // An Origin of "null" or of the other scheme lacks the expected prefix and so counts as
    // foreign, as does any source when Host is empty.
    if (host.empty() || !url_authority(source, scheme, authority)) {
        return true;
    }
    Authority from = split_authority(authority, scheme.default_port);
    Authority to = split_authority(trimmed(host), scheme.default_port);
    return !equal_nocase(from.host, to.host) || from.port != to.port;
}

bool posted_from_elsewhere(const Connection& connection) {
    return origin_differs(connection.host_header.view(), connection.origin_header.view(),
                          connection.referer_header.view(), connection.over_tls);
}

}  // namespace qavo
