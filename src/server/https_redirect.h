// The plain port's answer while HTTPS is on and the administrator asked
// for the redirect: every request gets "301" to the HTTPS top page, on the
// host the browser asked for (its Host header, when that is a plain host
// name or address; else this machine's name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qavo {

struct Connection;

// "https://HOST:PORT/" for the Host header `host` ("name", "name:port",
// "[v6]:port"); empty when it holds anything but a host name or address.
std::string https_top_page_url(std::string_view host, std::uint16_t https_port);

// Writes the redirect and returns true when this request must get it (a
// plain connection, HTTPS on, the redirect asked for).
bool answer_with_https_redirect(Connection& connection);

}  // namespace qavo
