// The desktop program: the start sequence with message boxes and the
// settings sheet as its hooks, then the server serves in this process while
// the tray icon lives; the menu's exit (or SIGINT/SIGTERM) stops it.
#pragma once

#include "config/configuration.h"

namespace qavo {

// Runs in the home (the working directory). Returns the exit status.
int run_desktop_program(int argc, char** argv, const SettingsLocation& location);

}  // namespace qavo
