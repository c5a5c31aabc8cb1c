// The server as a service of the system's service manager: install,
// remove, start, stop and the state of one service. The desktop's tray menu
// (its service items, shown only when available() is true), the desktop's
// start and exit (admin/desktop_service_guard.h) and `qavo admin service`
// call it. SystemdServiceManager (platform/systemd_service_manager.h) is the
// implementation on Linux; tests use a fake that keeps the state in memory.
//
// Every call waits until the service manager has done the work (a stop
// returns once the service has ended), and answers true on success. None
// of them shows anything: the reports belong to the caller
// (admin/service_reports.h).
#pragma once

#include <string>

#include "platform/systemd_unit.h"

namespace qavo {

enum class ServiceState { not_installed, stopped, running };

// Which service: the unit for one home, or one instance of the template
// unit (home /var/lib/qavo/NAME).
struct ServiceTarget {
    ServiceUnit unit;
    std::string instance;  // the NAME of an instance; empty for one home
    // An instance whose HTTP port is below 1024 gets the one capability from
    // a drop-in of its own; the template itself grants none.
    bool instance_binds_low_port = false;

    // "qavo.service" or "qavo@NAME.service".
    std::string unit_name() const;
    // The home the service runs in.
    std::string home() const;
};

// The target that serves `home` (an absolute path): an instance of the
// template unit for /var/lib/qavo/NAME, the unit of one home otherwise.
// `program` is the executable the unit starts; `http_port` decides whether
// the unit may bind a port below 1024.
ServiceTarget service_target_for_home(const std::string& home, const std::string& program,
                                      unsigned http_port);

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // The system has this service manager (for systemd: it is the init
    // system). Without it there are no service items.
    virtual bool available() = 0;
    // Writes the unit, makes the service's user and gives it the home, and
    // enables the service, so that it starts at boot. It is not started.
    virtual bool install() = 0;
    // Stops the service, disables it and deletes its unit.
    virtual bool remove() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual ServiceState state() = 0;
};

}  // namespace qavo
