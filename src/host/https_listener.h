// The HTTPS listener: a second listening socket (the configured HTTPS
// port) whose accept thread starts one relay thread per browser
// (tls_browser_relay.h). The certificate and key are the administrator's
// PEM files, looked at again for every new connection, so a renewed
// certificate is served without a restart.
#pragma once

#include <string>

#include "config/server_settings.h"

namespace qavo {

// Opens the port and starts the accept thread when the settings ask for
// HTTPS; true when they do not. False, with the reason in `error`, when
// the port cannot be opened or the certificate and key do not load.
bool start_https_listener(const ServerSettings& settings, std::string& error);

// Closes the port, ends the accept thread and waits (at most a few seconds)
// for the relays to end.
void stop_https_listener();

// The port the HTTPS listener is bound to; 0 when none is open.
std::uint16_t https_listening_port();

}  // namespace qavo
