// The running server's listening socket as the settings sheet's server page
// sees it.
#pragma once

#include <cstdint>

#include "admin/listen_port_switch.h"
#include "host/server_host.h"

namespace qavo {

class HostListener final : public ListenPortSwitch {
public:
    bool listening() const override { return listening_port() != 0; }
    bool switch_listen_port(std::uint16_t port) override { return qavo::switch_listen_port(port); }
};

}  // namespace qavo
