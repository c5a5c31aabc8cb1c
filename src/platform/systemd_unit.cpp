/*
 * Builds the text of the unit file from fixed lines and the few values that differ between
 * services. service_unit_text() picks the home once, the literal path with %i for the template or
 * the unit's own path, and hands it to the section builders, so that the description, the command
 * line and the writable paths agree. Paths are inserted as they are, and is_plain_unit_path() is
 * the check to make beforehand. The low-port drop-in is built apart and reverses the template's
 * capability settings for one instance.
 */
#include "platform/systemd_unit.h"

namespace qavo {

namespace {

// systemd replaces %i with the instance name. A path given by a caller cannot bring in a specifier
// of its own, as is_plain_unit_path() refuses '%'.
const char* const kInstanceHome = "/var/lib/qavo/%i";

// What keeps the service to its home and its sockets. Each line is scored
// by `systemd-analyze security`; the set keeps the exposure near 1.
const char* const kHardening =
    "UMask=0077\n"
    "LimitNOFILE=65536\n"
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\n"
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "PrivateIPC=yes\n"
    "ProtectHostname=yes\n"
    "ProtectClock=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectProc=invisible\n"
    "ProcSubset=pid\n"
    "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RemoveIPC=yes\n"
    "KeyringMode=private\n"
    "DevicePolicy=closed\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged @resources\n"
    "SystemCallErrorNumber=EPERM\n"
    "SystemCallArchitectures=native\n";

bool is_default_home(const ServiceUnit& unit) {
    return unit.kind == ServiceUnit::Kind::one_home && unit.home == kDefaultServiceHome;
}

// Homes below the folders that ProtectHome hides stay reachable through a
// bind mount on an empty /home.
bool under_hidden_folder(std::string_view home) {
    // The closing slash keeps the match to whole folder names: "/home/ann/qavo" matches,
    // "/homestead/qavo" does not.
    for (std::string_view hidden : {"/home/", "/root/", "/run/user/"}) {
        if (home.substr(0, hidden.size()) == hidden) {
            return true;
        }
    }
    return false;
}

std::string unit_section(const ServiceUnit& unit, const std::string& home) {
    std::string description = unit.kind == ServiceUnit::Kind::instances
                                  ? "Qavo web-mail gateway (office %i)"
                                  : "Qavo web-mail gateway (home " + home + ")";
    return "[Unit]\n"
           "Description=" + description + "\n"
           "Documentation=man:qavo(8)\n"
           "After=network-online.target\n"
           "Wants=network-online.target\n";
}

// StateDirectory lets systemd create the folder below /var/lib and give it to the service's user;
// another home gets no such line and has to exist. ReadWritePaths is needed because
// ProtectSystem=strict makes the file system read-only for the service.
std::string home_lines(const ServiceUnit& unit, const std::string& home) {
    std::string lines;
    if (unit.kind == ServiceUnit::Kind::instances) {
        lines += "StateDirectory=qavo/%i\nStateDirectoryMode=0700\n";
    } else if (is_default_home(unit)) {
        lines += "StateDirectory=qavo\nStateDirectoryMode=0700\n";
    }
    lines += "ReadWritePaths=" + home + "\n";
    if (under_hidden_folder(home)) {
        lines += "ProtectHome=tmpfs\nBindPaths=" + home + "\n";
    } else {
        lines += "ProtectHome=yes\n";
    }
    return lines;
}

// The bounding set limits what the process may ever hold; the ambient set is what actually gives
// the capability to a program started as an ordinary user.
const char* const kLowPortCapability =
    "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
    "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";

// Ports below 1024 need the one capability; everything else runs with none,
// and then also in a user namespace of its own.
std::string capability_lines(const ServiceUnit& unit) {
    if (unit.binds_low_port) {
        return kLowPortCapability;
    }
    // A capability held in a private user namespace does not count for the host's network, so
    // PrivateUsers=yes appears only here and not beside the low-port capability.
    return "CapabilityBoundingSet=\n"
           "PrivateUsers=yes\n";
}

// In the hardening lines the order of the two SystemCallFilter entries matters: the first sets the
// allowed calls, the second, with '~', takes groups out of them.
std::string service_section(const ServiceUnit& unit, const std::string& home) {
    return std::string("[Service]\n"
                       "Type=notify\n") +
           "ExecStart=" + unit.program + " --home " + home + " --service\n" +
           "Restart=on-failure\n"
           "RestartSec=5s\n"
           "User=" + kServiceUser + "\n" +
           "Group=" + kServiceUser + "\n" + home_lines(unit, home) + capability_lines(unit) + kHardening;
}

}  // namespace

std::string ServiceUnit::file_name() const {
    return kind == Kind::instances ? "qavo@.service" : "qavo.service";
}

ServiceUnit packaged_unit() { return ServiceUnit{}; }

ServiceUnit packaged_template_unit() {
    ServiceUnit unit;
    unit.kind = ServiceUnit::Kind::instances;
    return unit;
}

bool is_plain_unit_path(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // The unsigned type keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative
    // and being refused as control characters. "/srv/my office" fails at the space, 0x20.
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' || c == '%' || c == ';') {
            return false;
        }
    }
    return true;
}

std::string service_unit_text(const ServiceUnit& unit) {
    const std::string home = unit.kind == ServiceUnit::Kind::instances ? kInstanceHome : unit.home;
    return "# The Qavo web-mail gateway as a service; \"qavo admin service unit\" prints\n"
           "# this text, \"qavo admin service install\" writes it. See qavo(8).\n" +
           unit_section(unit, home) + "\n" + service_section(unit, home) +
           "\n[Install]\n"
           "WantedBy=multi-user.target\n";
}

// systemd reads a drop-in after the unit itself, so these lines add the capability to the
// template's empty set and switch its PrivateUsers=yes off again.
std::string low_port_drop_in_text() {
    return std::string("# The HTTP port of this office is below 1024.\n[Service]\n") + kLowPortCapability +
           "PrivateUsers=no\n";
}

}  // namespace qavo
