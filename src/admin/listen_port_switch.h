// How the server page reaches the listening socket: the host knows whether
// one is open and replaces it when the HTTP port changes.
#pragma once

#include <cstdint>

namespace qavo {

class ListenPortSwitch {
public:
    virtual ~ListenPortSwitch() = default;
    // True while a listening socket is open.
    virtual bool listening() const = 0;
    // Called only when the port differs from http_port. Opens the new port
    // and moves the accept thread to it; when no socket is open nothing is
    // switched and the stored port takes effect at the next start. False
    // when the new port cannot be opened (the old one stays).
    virtual bool switch_listen_port(std::uint16_t port) = 0;
};

// A process that serves nothing (the console administration, which refuses
// to run beside a server): nothing to switch.
class NoListener : public ListenPortSwitch {
public:
    bool listening() const override { return false; }
    bool switch_listen_port(std::uint16_t) override { return true; }
};

}  // namespace qavo
