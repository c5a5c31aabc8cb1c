// `admin service install|remove|start|stop|status|unit`: the server of this
// home as a systemd service.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/service_manager.h"
#include "platform/systemd_service_manager.h"
#include "platform/systemd_unit.h"
#include "admin/cli_commands.h"
#include "admin/cli_session.h"
#include "admin/cli_streams.h"
#include "admin/service_reports.h"

namespace qavo {

namespace {

// Packagers and tests point the unit folder elsewhere; systemd itself
// reads only its own folders.
const char* const kUnitDirectoryVariable = "QAVO_SYSTEMD_UNIT_DIR";

SystemdLayout cli_layout() {
    SystemdLayout layout;
    if (const char* folder = std::getenv(kUnitDirectoryVariable); folder != nullptr && *folder != '\0') {
        layout.unit_directory = folder;
    }
    return layout;
}

// The service of this home, once the session is open (the port comes from
// the settings); false (and a message) when its paths cannot stand in a
// unit.
bool target_of_home(AdminSession& session, ServiceTarget& target) {
    target = service_target_for_home(working_directory(), executable_path(),
                                     session.config().settings.http_port);
    for (const std::string& path : {target.unit.program, target.home()}) {
        if (!is_plain_unit_path(path)) {
            print_error("qavo admin: the path " + path +
                        " cannot stand in a systemd unit (it must be absolute, without white "
                        "space, quotes, '\\', '%' or ';')");
            return false;
        }
    }
    return true;
}

int print_unit(const ServiceTarget& target) {
    std::string text = service_unit_text(target.unit);
    std::fwrite(text.data(), 1, text.size(), cli_out());
    return kExitOk;
}

int print_state(SystemdServiceManager& manager, const ServiceTarget& target) {
    std::fprintf(cli_out(), "%s: %s\n", target.unit_name().c_str(), to_terminal(service_state_text(manager.state())).c_str());
    return kExitOk;
}

int report(const DialogMessage& message) {
    print_message(message);
    return message.is_failure() ? kExitFailed : kExitOk;
}

int run_action(const std::string& action, SystemdServiceManager& manager, const ServiceTarget& target) {
    if (action == "install") return report(install_service(manager));
    if (action == "remove") return report(remove_service(manager));
    if (action == "start") return report(start_service(manager));
    if (action == "stop") return report(stop_service(manager));
    if (action == "status") return print_state(manager, target);
    return print_unit(target);
}

}  // namespace

int run_service_command(const std::string& action, const CliWords& words) {
    if (!takes_no_arguments(words, "service " + action)) {
        return kExitUsage;
    }
    AdminSession session;
    if (int status = session.open_gated(AdminSession::Access::read); status != kExitOk) {
        return status;
    }
    ServiceTarget target;
    if (!target_of_home(session, target)) {
        return kExitFailed;
    }
    SystemdServiceManager manager(target, cli_layout());
    return run_action(action, manager, target);
}

}  // namespace qavo
