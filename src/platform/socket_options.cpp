/*
 * Thin helpers over a raw socket number; failures of setsockopt and shutdown are not reported to
 * the caller.
 */
#include "platform/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace qavo {

void send_without_delay(int socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void end_sending_side(int socket) {
    if (socket < 0) {
        return;
    }
    ::shutdown(socket, SHUT_WR);
    char discard[4096];
    // At most 16 reads of 4096 bytes, 65536 in all, so a peer that keeps sending cannot hold the
    // caller here.
    for (int i = 0; i < 16; ++i) {
        if (::recv(socket, discard, sizeof discard, MSG_DONTWAIT) <= 0) {
            break;
        }
    }
}

std::uint16_t bound_port(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (socket < 0 || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace qavo
