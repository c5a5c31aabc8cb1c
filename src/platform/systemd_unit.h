// The systemd unit that runs the server as a service, written from one
// template: `qavo.service` for one home, or the template unit
// `qavo@.service`, whose instance NAME serves the home /var/lib/qavo/NAME
// (one machine, several offices, each with its own home and port). The
// service runs as the dedicated system user "qavo", who owns the home, and
// with the hardening of a daemon that faces mail and the web: it may write
// its home and nothing else, holds no capability (CAP_NET_BIND_SERVICE only
// when its HTTP port is below 1024), and sees no devices, no other homes,
// no kernel settings.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

inline constexpr const char* kServiceUser = "qavo";
// The home of the packaged unit; systemd makes it (StateDirectory=qavo).
inline constexpr const char* kDefaultServiceHome = "/var/lib/qavo";
// Where the package puts the program.
inline constexpr const char* kPackagedProgram = "/usr/bin/qavo";

struct ServiceUnit {
    enum class Kind { one_home, instances };

    Kind kind = Kind::one_home;
    std::string program = kPackagedProgram;  // absolute path of the executable
    std::string home = kDefaultServiceHome;  // absolute; not used by `instances`
    bool binds_low_port = false;             // HTTP port below 1024

    // "qavo.service" or "qavo@.service".
    std::string file_name() const;
};

// The units the package installs: /usr/bin/qavo with the home /var/lib/qavo,
// and the template unit.
ServiceUnit packaged_unit();
ServiceUnit packaged_template_unit();

// A path the unit can hold as it is: absolute, and free of what systemd
// would read as a quote, an escape, a specifier or a list separator
// (white space, '"', '\'', '\\', '%', ';', control characters).
bool is_plain_unit_path(std::string_view path);

// The unit file's text. The paths must be plain (is_plain_unit_path).
std::string service_unit_text(const ServiceUnit& unit);

// A drop-in for one instance of the template unit that serves a port below
// 1024: the one capability that needs, outside a user namespace.
std::string low_port_drop_in_text();

}  // namespace qavo
