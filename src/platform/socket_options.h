// Socket options the server sets on every connection it holds.
#pragma once

namespace qavo {

// Turns off the small-segment delay: the server gathers its own output into
// large pieces, and a delayed last piece (or a delayed one-line mail-server
// command) would only wait for the peer's acknowledgement.
void send_without_delay(int socket);

}  // namespace qavo
