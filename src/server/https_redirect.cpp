/*
 * Answers a plain request with a 301 to the HTTPS top page. The host comes from the request and
 * ends up in a header line and in HTML, so host_part() yields nothing for a name with unexpected
 * characters, and the machine's own name takes its place. A false result means that nothing was
 * written and the request goes on as usual.
 */
#include "server/https_redirect.h"

#include <unistd.h>

#include "config/server_settings.h"
#include "http/connection.h"
#include "http/page_batch.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {

namespace {

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The host part of a Host header, without its port; empty when it is no
// plain host name or address (it goes into a header line).
std::string_view host_part(std::string_view host) {
    if (!host.empty() && host[0] == '[') {
        std::size_t end = host.find(']');
        if (end == std::string_view::npos) {
            return {};
        }
        // For "[::1]:8080" the "]" is at 4, so "::1" is checked and "[::1]" returned: a URL needs
        // the brackets.
        std::string_view inside = host.substr(1, end - 1);
        for (char c : inside) {
            if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                return {};
            }
        }
        return host.substr(0, end + 1);
    }
    std::string_view name = host.substr(0, host.find(':'));
    for (char c : name) {
        if (!host_character(c)) {
            return {};
        }
    }
    return name;
}

std::string local_host_name() {
    // Zeroed, and filled to one byte less than its size, so that a name cut short still ends in a
    // zero byte.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string text(name);
    // Called only to see whether the name passes host_part(); the port has no bearing on that.
    return https_top_page_url(text, 1).empty() ? "localhost" : text;
}

}  // namespace

std::string https_top_page_url(std::string_view host, std::uint16_t https_port) {
    std::string_view name = host_part(host);
    if (name.empty()) {
        return {};
    }
    std::string url = "https://";
    url.append(name);
    if (https_port != 443) {
        url += ':';
        url += std::to_string(https_port);
    }
    url += '/';
    return url;
}

bool answer_with_https_redirect(Connection& connection) {
    if (connection.over_tls) {
        return false;
    }
    ServerSettings settings = settings_snapshot();
    if (settings.https_port == 0 || !settings.http_redirect) {
        return false;
    }
    std::string url = https_top_page_url(connection.host_header.view(), settings.https_port);
    if (url.empty()) {
        url = https_top_page_url(local_host_name(), settings.https_port);
    }
    PageBatch batch(connection);
    send_status_line(connection, "HTTP/1.0 301 Moved Permanently\r\n");
    std::string head = "Location: " + url + "\r\n" + std::string(kHtmlContentTypeLine) + "\r\n";
    connection.output.send(head);
    // The accepted host characters include no quote, "<" or "&", so the URL needs no escaping
    // here.
    write_text(connection, "<html><body><a href=\"" + url + "\">" + url + "</a></body></html>\r\n");
    return true;
}

}  // namespace qavo
