// Readiness and stop reported to systemd with its notify protocol: a
// datagram to the socket named by $NOTIFY_SOCKET, which systemd sets for a
// unit of Type=notify. Without that variable (a console start) nothing is
// sent. Built without libsystemd, the reports are left out altogether.
#pragma once

#include <cstdint>

namespace qavo {

// True when this build can talk to systemd.
bool service_notifications_built();

// "READY=1" with a "STATUS=" line naming the port: the server accepts.
void notify_serving(std::uint16_t port);
// "STOPPING=1": the orderly stop has begun.
void notify_stopping();
// A "STATUS=" line alone (for example why the start failed).
void notify_status(const char* utf8_status);

}  // namespace qavo
