// The server's life on the host: the listening socket, the start of the
// page thread and the accept thread, the switch to another HTTP port while
// serving, and the orderly stop.
#pragma once

#include <cstdint>

namespace qavo {

// An IPv4 TCP socket bound to every local address on `port`, listening with
// the system's largest backlog; -1 (and no socket left open) on any failure.
int open_listen_socket(std::uint16_t port);

// Takes the listening socket (-1: no plain port, the accept thread ends at
// once), sets the running flag and starts the page thread, then the accept
// thread. False when a thread could not be started
// (nothing is left running then).
bool start_servers(int listen_socket);

// Serves on `new_port` from now on: opens the new listening socket first
// (and keeps the old one and its accept thread when that fails), then
// closes the old socket, waits for its accept thread and starts a new one.
// Live connections and the page thread are not touched. With no listening
// socket open nothing is switched and the result is true. Call it without
// the GlobalLock held (it waits for the accept thread, which takes it).
bool switch_listen_port(std::uint16_t new_port);

// The port the listening socket is bound to; 0 when none is open.
std::uint16_t listening_port();

// The orderly stop: running flag 0, listening socket closed, the page and
// accept threads waited for; the connections still open are ended; every
// user's temporary attachment files are deleted. Safe to call twice.
void shut_down();

}  // namespace qavo
