// The server as a systemd service (`qavo --home HOME --service`, started by
// the unit qavo.service of Type=notify): the common start sequence, except
// that a port that cannot be opened ends the service (there is nobody to
// choose another one); systemd hears READY=1 once the port accepts and
// STOPPING=1 when SIGTERM asks for the stop. Messages go to stderr with the
// journal's priority prefixes, in UTF-8.
#pragma once

#include "config/configuration.h"

namespace qavo {

// Runs in the home (the working directory). Returns the exit status: 0
// after an orderly stop, 1 when the start failed (systemd then sees the
// unit fail, and Restart=on-failure decides).
int run_service(const SettingsLocation& location);

}  // namespace qavo
