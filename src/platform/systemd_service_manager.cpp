/*
 * Carries out the service operations by writing unit files and running system tools, where exit
 * status 0 counts as success. Installing runs a chain that ends at its first failure; removing
 * goes through all its steps and combines the results afterwards. The file on disk is named after
 * the unit, while systemctl and the drop-in use the name of the target, so several instances share
 * one template file. No state is kept between calls: each answer comes from the disk or from
 * systemctl.
 */
#include "platform/systemd_service_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/command_runner.h"
#include "platform/files.h"

namespace qavo {

namespace {

constexpr unsigned kUnitFileMode = 0644;

// Without --no-block systemctl waits for the job to end; for a start of a Type=notify unit that is
// when the service has reported READY=1.
bool systemctl(std::string_view verb, const std::string& unit) {
    return run_command({"systemctl", std::string(verb), unit}) == 0;
}

bool daemon_reload() { return run_command({"systemctl", "daemon-reload"}) == 0; }

bool service_user_exists() { return run_command({"getent", "passwd", kServiceUser}) == 0; }

bool make_service_user() {
    return run_command({"useradd", "--system", "--user-group", "--home-dir", kDefaultServiceHome,
                        "--no-create-home", "--shell", "/usr/sbin/nologin", kServiceUser}) == 0;
}

// lstat does not follow links, so a symbolic link counts as present even when its target is
// missing.
bool path_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

SystemdServiceManager::SystemdServiceManager(ServiceTarget target, SystemdLayout layout)
    : target_(std::move(target)), layout_(std::move(layout)) {}

std::string SystemdServiceManager::unit_path() const {
    return layout_.unit_directory + "/" + target_.unit.file_name();
}

std::string SystemdServiceManager::drop_in_directory() const {
    return layout_.unit_directory + "/" + target_.unit_name() + ".d";
}

bool SystemdServiceManager::available() { return path_exists(layout_.booted_marker); }

bool SystemdServiceManager::write_units() const {
    // Both paths go into the unit text unquoted, so a path that systemd would read differently is
    // refused before anything is written.
    if (!is_plain_unit_path(target_.unit.program) || !is_plain_unit_path(target_.home())) {
        return false;
    }
    if (!replace_file(unit_path(), service_unit_text(target_.unit), kUnitFileMode)) {
        return false;
    }
    if (!target_.instance_binds_low_port) {
        return true;
    }
    ::mkdir(drop_in_directory().c_str(), 0755);
    return replace_file(drop_in_directory() + "/low-port.conf", low_port_drop_in_text(), kUnitFileMode);
}

bool SystemdServiceManager::give_home_to_service_user() const {
    if (!service_user_exists() && !make_service_user()) {
        return false;
    }
    const std::string owner = std::string(kServiceUser) + ":" + kServiceUser;
    return run_command({"chown", "-R", owner, "--", target_.home()}) == 0;
}

bool SystemdServiceManager::install() {
    return write_units() && give_home_to_service_user() && daemon_reload() &&
           systemctl("enable", target_.unit_name());
}

// Enabling an instance leaves a link in multi-user.target.wants, because the unit says
// WantedBy=multi-user.target. The target's own link is passed over, so a failed disable does not
// count as another instance.
bool SystemdServiceManager::other_instances_enabled() const {
    std::error_code error;
    std::filesystem::directory_iterator wants(layout_.unit_directory + "/multi-user.target.wants", error);
    for (; !error && wants != std::filesystem::directory_iterator(); wants.increment(error)) {
        std::string name = wants->path().filename().string();
        if (name.rfind("qavo@", 0) == 0 && name != target_.unit_name()) {
            return true;
        }
    }
    return false;
}

bool SystemdServiceManager::delete_units() const {
    std::error_code ignored;
    std::filesystem::remove_all(drop_in_directory(), ignored);
    if (!target_.instance.empty() && other_instances_enabled()) {
        return true;
    }
    return ::unlink(unit_path().c_str()) == 0;
}

bool SystemdServiceManager::remove() {
    if (!path_exists(unit_path())) {
        return false;
    }
    // A service that will not stop is still disabled and removed; systemd
    // ends it when its unit is gone at the latest at the next boot.
    systemctl("stop", target_.unit_name());
    // Disabling comes before deleting, since systemctl takes the links to remove from the unit's
    // [Install] section.
    bool disabled = systemctl("disable", target_.unit_name());
    bool deleted = delete_units();
    // daemon_reload() stands first so that it runs even when an earlier step failed; systemd must
    // forget the deleted files either way.
    return daemon_reload() && disabled && deleted;
}

bool SystemdServiceManager::start() { return systemctl("start", target_.unit_name()); }

bool SystemdServiceManager::stop() { return systemctl("stop", target_.unit_name()); }

ServiceState SystemdServiceManager::state() {
    if (!path_exists(unit_path())) {
        return ServiceState::not_installed;
    }
    return run_command({"systemctl", "is-active", "--quiet", target_.unit_name()}) == 0
               ? ServiceState::running
               : ServiceState::stopped;
}

}  // namespace qavo
