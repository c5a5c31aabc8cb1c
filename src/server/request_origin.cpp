#include "server/request_origin.h"

#include "common/text.h"
#include "http/connection.h"

namespace qavo {

namespace {

constexpr std::string_view kScheme = "http://";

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

// "host" or "host:port", with port 80 written out.
struct Authority {
    std::string_view host;
    std::string_view port;
};

Authority split_authority(std::string_view text) {
    // An IPv6 literal keeps its colons inside the brackets.
    std::size_t search_from = text.size() > 0 && text[0] == '[' ? text.find(']') : 0;
    if (search_from == std::string_view::npos) {
        search_from = 0;
    }
    std::size_t colon = text.find(':', search_from);
    if (colon == std::string_view::npos) {
        return {text, "80"};
    }
    std::string_view port = text.substr(colon + 1);
    return {text.substr(0, colon), port.empty() ? std::string_view("80") : port};
}

// The authority of an "http://" URL; false for any other scheme.
bool http_authority(std::string_view url, std::string_view& authority) {
    if (url.size() < kScheme.size() || !equal_nocase(url.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    std::string_view rest = url.substr(kScheme.size());
    std::size_t end = rest.find_first_of("/?#");
    authority = end == std::string_view::npos ? rest : rest.substr(0, end);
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

bool origin_differs(std::string_view host, std::string_view origin, std::string_view referer) {
    std::string_view source = !origin.empty() ? trimmed(origin) : trimmed(referer);
    if (source.empty()) {
        return false;
    }
    std::string_view authority;
    if (host.empty() || !http_authority(source, authority)) {
        return true;
    }
    Authority from = split_authority(authority);
    Authority to = split_authority(trimmed(host));
    return !equal_nocase(from.host, to.host) || from.port != to.port;
}

bool posted_from_elsewhere(const Connection& connection) {
    return origin_differs(connection.host_header.view(), connection.origin_header.view(),
                          connection.referer_header.view());
}

}  // namespace qavo
