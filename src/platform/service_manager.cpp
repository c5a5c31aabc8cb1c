#include "platform/service_manager.h"

#include <string_view>

namespace qavo {

namespace {

// NAME of /var/lib/qavo/NAME, or empty when `home` is no such folder. NAME
// is one plain path element (no "/", not "." or "..").
std::string instance_of(const std::string& home) {
    const std::string prefix = std::string(kDefaultServiceHome) + "/";
    if (home.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    std::string name = home.substr(prefix.size());
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return {};
    }
    return name;
}

}  // namespace

std::string ServiceTarget::unit_name() const {
    return instance.empty() ? unit.file_name() : "qavo@" + instance + ".service";
}

std::string ServiceTarget::home() const {
    return instance.empty() ? unit.home : std::string(kDefaultServiceHome) + "/" + instance;
}

ServiceTarget service_target_for_home(const std::string& home, const std::string& program,
                                      unsigned http_port) {
    ServiceTarget target;
    target.unit.program = program;
    target.unit.binds_low_port = http_port < 1024;
    target.instance = instance_of(home);
    if (target.instance.empty()) {
        target.unit.home = home;
        while (target.unit.home.size() > 1 && target.unit.home.back() == '/') {
            target.unit.home.pop_back();
        }
    } else {
        target.unit.kind = ServiceUnit::Kind::instances;
        // One template serves every office, whatever each one's port.
        target.instance_binds_low_port = target.unit.binds_low_port;
        target.unit.binds_low_port = false;
    }
    return target;
}

}  // namespace qavo
