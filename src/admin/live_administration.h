// The running server's side of `qavo admin`. While a thread of the server
// carries out a command sent through the control socket, the command's
// session works on the server's own configuration (already loaded; the
// administration logic takes the global lock around each change, as the
// desktop's dialogs do) and on its listening socket, instead of on a copy
// loaded from the files: a change takes effect at once.
#pragma once

#include "config/configuration.h"
#include "admin/listen_port_switch.h"
#include "admin/user_manager.h"

namespace qavo {

struct LiveAdministration {
    Configuration& config;
    ListenPortSwitch& ports;
    LiveConnections& connections;  // a user is deleted only while none is listed
};

// This thread's live administration, or nullptr (the console's own).
const LiveAdministration* live_administration();

class ScopedLiveAdministration {
public:
    explicit ScopedLiveAdministration(const LiveAdministration& live);
    ~ScopedLiveAdministration();
    ScopedLiveAdministration(const ScopedLiveAdministration&) = delete;
    ScopedLiveAdministration& operator=(const ScopedLiveAdministration&) = delete;

private:
    const LiveAdministration* saved_;
};

}  // namespace qavo
