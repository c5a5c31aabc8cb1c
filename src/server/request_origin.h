// Where a posted form came from. With browser authentication the browser
// sends the credentials by itself, so any page a user visits could post a
// form of this server in the user's name; browsers name the page that posts
// in the Origin header (or, without one, in the Referer).
#pragma once

#include <string_view>

namespace qavo {

struct Connection;

// True when the request's Origin (or, without one, its Referer) names
// another scheme, host or port than its Host header. A request with neither
// header (old browsers) is taken as coming from this server.
bool posted_from_elsewhere(const Connection& connection);

// The same comparison on the texts themselves (header values without
// leading blanks; empty when the header was absent). `over_tls`: the
// request came over HTTPS, so the scheme must be "https" (default port 443).
bool origin_differs(std::string_view host, std::string_view origin, std::string_view referer,
                    bool over_tls = false);

}  // namespace qavo
