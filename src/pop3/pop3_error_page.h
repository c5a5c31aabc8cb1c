// The page written when the POP3 server answers "-ERR": what failed (the
// login, the message asked for, a missing part of a split message, or
// anything else), the server's own words, the navigation bars; then QUIT.
#pragma once

#include <string_view>

namespace qavo {

class Pop3Session;

// `reply` is the "-ERR" line. A response that has no status line yet gets
// one first.
void write_pop3_error_page(Pop3Session& session, std::string_view reply);

}  // namespace qavo
