// STLS after the greeting: CAPA first, and STLS only when the server lists
// it; the worker then sets up TLS and the login follows inside it. A
// server that does not list STLS, or refuses it, gets no login at all: the
// page says TLS was refused and the session ends with QUIT.
#pragma once

#include <string_view>

namespace qavo {

class Pop3Session;

// True when the settings ask for STLS and TLS is not up yet.
bool stls_wanted(const Pop3Session& session);

// Keeps the greeting (for APOP) and sends CAPA.
void ask_for_capabilities(Pop3Session& session, std::string_view greeting);

// A reply line to CAPA or STLS (progress capabilities or stls_sent).
void take_stls_line(Pop3Session& session, std::string_view line);

}  // namespace qavo
