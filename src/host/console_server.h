// The server started from a terminal (no desktop, no service manager):
// messages go to the given hooks, the start is reported on stderr, and it
// serves until SIGINT or SIGTERM asks it to stop.
#pragma once

#include "config/configuration.h"
#include "config/host_hooks.h"
#include "host/server_run.h"

namespace qavo {

// Runs in the home (the working directory); `location` names its settings
// file. Returns the exit status: 0 after an orderly stop.
int run_console_server(const SettingsLocation& location, HostHooks& hooks);

}  // namespace qavo
