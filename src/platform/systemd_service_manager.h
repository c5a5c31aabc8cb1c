// The ServiceManager on systemd: the unit file in /etc/systemd/system (the
// administrator's own units; the package's copy in /lib/systemd/system is
// shadowed by it) and systemctl, useradd, getent and chown found on PATH.
//
// install: write the unit (and, for an instance on a port below 1024, its
//          drop-in), `getent passwd qavo` and, when missing, `useradd
//          --system ...`, `chown -R qavo:qavo HOME`, `systemctl
//          daemon-reload`, `systemctl enable UNIT`; it stops at the first
//          step that fails.
// remove:  `systemctl stop UNIT`, `systemctl disable UNIT`, delete the unit
//          (the template only when no other instance is enabled),
//          `systemctl daemon-reload`.
// state:   no unit file: not installed; else `systemctl is-active --quiet`.
//
// The service of the home the program runs in (as `qavo admin service` and
// the desktop's tray menu build it):
//   SystemdServiceManager manager(service_target_for_home(
//       working_directory(), executable_path(), configuration().settings.http_port));
#pragma once

#include <string>

#include "platform/service_manager.h"

namespace qavo {

struct SystemdLayout {
    std::string unit_directory = "/etc/systemd/system";
    // Present when systemd is the init system (sd_booted's test).
    std::string booted_marker = "/run/systemd/system";
};

class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(ServiceTarget target, SystemdLayout layout = {});

    bool available() override;
    bool install() override;
    bool remove() override;
    bool start() override;
    bool stop() override;
    ServiceState state() override;

    // Where install() writes the unit.
    std::string unit_path() const;

private:
    bool write_units() const;
    bool give_home_to_service_user() const;
    bool delete_units() const;
    bool other_instances_enabled() const;
    std::string drop_in_directory() const;

    ServiceTarget target_;
    SystemdLayout layout_;
};

}  // namespace qavo
