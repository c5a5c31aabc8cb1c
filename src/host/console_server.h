// The start of the server without a desktop: folders, the single-instance
// lock, the settings, the listening socket and the server threads; then it
// serves until SIGINT or SIGTERM asks it to stop.
#pragma once

#include "config/configuration.h"
#include "config/host_hooks.h"

namespace qavo {

// Messages of the start (Shift_JIS, caption "Qavo Error").
extern const char* const kAlreadyRunningMessage;  // "すでに起動されています。"
extern const char* const kPortInUseMessage;       // "TCP/IP ポート番号が使用されています。..."

// Runs in the home (the working directory); `location` names its settings
// file. Returns the exit status: 0 after an orderly stop.
int run_console_server(const SettingsLocation& location, HostHooks& hooks);

}  // namespace qavo
