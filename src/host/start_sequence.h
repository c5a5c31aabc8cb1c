// The start of the server that every host shares: folders, the
// single-instance lock, the settings (a first run lets the administrator
// fill them in through the hooks), the listening socket (a port that is
// taken lets the administrator choose another) and the server threads.
#pragma once

#include <signal.h>

#include <functional>
#include <string_view>

#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/host_hooks.h"

namespace qavo {

// Messages of the start (Shift_JIS, caption "Qavo Error").
extern const char* const kAlreadyRunningMessage;  // "すでに起動されています。"
extern const char* const kPortInUseMessage;       // "TCP/IP ポート番号が使用されています。..."

enum class StartOutcome { serving, already_running, failed };

struct StartPolicy {
    // Without a settings file: false ends the start (the console asks for
    // `admin init`); true runs the first-run load, which opens the hooks'
    // settings editor.
    bool first_run_edits_settings = false;
    // A port that cannot be opened: true lets the hooks' settings editor
    // choose another one; false ends the start (a service has no sheet).
    bool may_choose_other_port = true;
    // A line of the program's own (UTF-8) about a failed start; by default
    // on stderr.
    std::function<void(std::string_view)> start_failed;
};

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// from it afterwards, so that one thread alone waits for them (sigwait on
// the set returned). Call before any thread starts.
sigset_t block_stop_signals();

// Runs in the home (the working directory); `location` names its settings
// file. `instance` is held for the life of the server once this returns
// serving. On failed, every message has been given (through `hooks`, or on
// stderr for a missing settings file) and nothing is left running.
StartOutcome start_serving(const SettingsLocation& location, HostHooks& hooks,
                           InstanceLock& instance, const StartPolicy& policy);

}  // namespace qavo
