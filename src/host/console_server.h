// The start of the server without a desktop: folders, the single-instance
// lock, the settings, the listening socket and the server threads; then it
// serves until SIGINT or SIGTERM asks it to stop.
#pragma once

#include "config/configuration.h"
#include "config/host_hooks.h"
#include "host/start_sequence.h"

namespace qavo {

// Runs in the home (the working directory); `location` names its settings
// file. Returns the exit status: 0 after an orderly stop.
int run_console_server(const SettingsLocation& location, HostHooks& hooks);

}  // namespace qavo
