/*
 * Sends the server's state changes to systemd through one local helper; built without
 * QAVO_HAVE_LIBSYSTEMD, that helper drops the text, so callers need no condition of their own.
 */
#include "platform/service_notifier.h"

#include <string>

#ifdef QAVO_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace qavo {

namespace {

void notify(const std::string& state) {
#ifdef QAVO_HAVE_LIBSYSTEMD
    // unset_environment = 0: the variable stays for a later report.
    sd_notify(0, state.c_str());
#else
    (void)state;
#endif
}

}  // namespace

bool service_notifications_built() {
#ifdef QAVO_HAVE_LIBSYSTEMD
    return true;
#else
    return false;
#endif
}

void notify_serving(std::uint16_t port) {
    notify("READY=1\nSTATUS=serving on port " + std::to_string(port));
}

void notify_stopping() { notify("STOPPING=1\nSTATUS=stopping"); }

// The text must not be null; a line break in it would start another assignment.
void notify_status(const char* utf8_status) { notify(std::string("STATUS=") + utf8_status); }

}  // namespace qavo
