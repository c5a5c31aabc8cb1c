// The start sequence's hooks on the desktop: messages as message boxes,
// and the settings sheet where the administrator changes the settings (at
// the first start and when the HTTP port is taken).
#pragma once

#include "config/host_hooks.h"
#include "admin/listen_port_switch.h"

namespace qavo {

class DesktopHooks : public HostHooks {
public:
    explicit DesktopHooks(ListenPortSwitch& ports) : ports_(ports) {}

    void report(MessageCaption caption, std::string_view sjis_text) override;
    bool edit_settings(Configuration& config) override;

private:
    ListenPortSwitch& ports_;
};

}  // namespace qavo
