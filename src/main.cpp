// The qavo executable: the server, the administration CLI and (when built)
// the desktop front end, chosen by the command line:
//   qavo [--home DIR] [--service | --desktop] [--version] [admin ...]
// The home (by default the executable's folder) becomes the working
// directory before anything else runs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/version.h"
#include "platform/files.h"
#include "platform/memory_arenas.h"
#include "admin/admin_cli.h"
#include "admin/cli_session.h"
#include "admin/poppassd_runner.h"
#include "host/console_server.h"
#include "host/control_client.h"
#include "host/poppassd_exchange.h"
#include "host/service_main.h"
#ifdef QAVO_HAVE_DESKTOP
#include "gui/desktop_program.h"
#endif

namespace {

// The desktop mode is offered only by a build that has it.
#ifdef QAVO_HAVE_DESKTOP
constexpr const char* kDesktopUsage = " | --desktop";
constexpr const char* kDesktopHelp = "  --desktop   serve with a tray icon and the administration dialogs\n";
#else
constexpr const char* kDesktopUsage = "";
constexpr const char* kDesktopHelp = "";
#endif

int usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: qavo [--home DIR] [--service%s] [--version] [admin COMMAND ...]\n"
                 "  (no command) serve until SIGINT or SIGTERM\n"
                 "  --service   serve as a systemd service (the unit qavo.service runs this):\n"
                 "              readiness reported to systemd, messages for the journal\n"
                 "%s"
                 "  --home DIR  the folder of the settings file, \"user\" and \"temp\"\n"
                 "              (default: the executable's folder)\n"
                 "  admin       administration from the console: 'qavo admin --help'\n",
                 kDesktopUsage, kDesktopHelp);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    qavo::limit_memory_arenas();
    std::string home = qavo::executable_directory();
    bool service = false;
    bool desktop = false;
    int next = 1;
    for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
        if (std::strcmp(argv[next], "--version") == 0) {
            std::printf("%s %s\n", qavo::kProductName, qavo::kVersionText);
            return 0;
        } else if (std::strcmp(argv[next], "--help") == 0) {
            return usage(stdout, 0);
        } else if (std::strcmp(argv[next], "--service") == 0) {
            service = true;
        } else if (std::strcmp(argv[next], "--desktop") == 0) {
            desktop = true;
        } else if (std::strcmp(argv[next], "--home") == 0 && next + 1 < argc) {
            home = argv[++next];
        } else if (std::strncmp(argv[next], "--home=", 7) == 0) {
            home = argv[next] + 7;
        } else {
            return usage(stderr, 2);
        }
    }
    const bool first_run = next + 1 < argc && std::strcmp(argv[next], "admin") == 0 &&
                           std::strcmp(argv[next + 1], "init") == 0;
    // The first run may name a home that is not there yet; later runs must
    // find it, so a mistyped --home never scatters new homes around.
    if (first_run && ::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "qavo: cannot create the home folder %s: %s\n", home.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!qavo::enter_home(home)) {
        std::fprintf(stderr, "qavo: cannot enter the home folder %s\n", home.c_str());
        return 1;
    }
    // The user editor's poppassd change runs wherever the administration
    // does: in this process, or in a running server that takes the command.
    qavo::lend_poppassd_runner_maker(qavo::PoppassdExchange::make);
    if (next < argc && std::strcmp(argv[next], "admin") == 0 && !service && !desktop) {
        std::vector<std::string> words(argv + next + 1, argv + argc);
        int status = 0;
        if (qavo::is_live_command(words) && qavo::send_to_running_server(words, status)) {
            return status;
        }
        return qavo::run_admin_cli(argc - next - 1, argv + next + 1);
    }
    if (next < argc) {
        return usage(stderr, 2);
    }
    if (service) {
        return qavo::run_service(qavo::home_settings_location());
    }
    if (desktop) {
#ifdef QAVO_HAVE_DESKTOP
        return qavo::run_desktop_program(argc, argv, qavo::home_settings_location());
#else
        std::fprintf(stderr, "qavo: this build has no desktop front end (Qt 6 was not found)\n");
        return 1;
#endif
    }
    qavo::ConsoleReporter reporter;
    return qavo::run_console_server(qavo::home_settings_location(), reporter);
}
