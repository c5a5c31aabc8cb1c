// Socket options the server sets on every connection it holds, the end of
// a connection's sending side, and what a listening socket tells of itself.
#pragma once

#include <cstdint>

namespace qavo {

// Turns off the small-segment delay: the server gathers its own output into
// large pieces, and a delayed last piece (or a delayed one-line mail-server
// command) would only wait for the peer's acknowledgement.
void send_without_delay(int socket);

// Ends the sending side of a connected socket (the peer sees the end of
// what was sent) and drops whatever the peer sent that was not read, so the
// later close does not reset the connection and lose the last bytes sent.
void end_sending_side(int socket);

// The local port a bound IPv4 socket listens on; 0 when it has none.
std::uint16_t bound_port(int socket);

}  // namespace qavo
