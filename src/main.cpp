// The qavo executable: the server, the administration CLI and (when built)
// the desktop front end, chosen by the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/cli_session.h"
#include "common/version.h"
#include "host/console_server.h"
#include "platform/files.h"

namespace {

void print_usage() { std::fprintf(stderr, "usage: qavo [--home DIR] [--version]\n"); }

}  // namespace

int main(int argc, char** argv) {
    std::string home;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", qavo::kProductName, qavo::kVersionText);
            return 0;
        }
        if (std::strcmp(argv[i], "--home") == 0) {
            if (i + 1 >= argc) {
                print_usage();
                return 2;
            }
            home = argv[++i];
            continue;
        }
        break;
    }
    if (home.empty()) {
        home = qavo::executable_directory();
    }
    if (!qavo::enter_home(home)) {
        std::fprintf(stderr, "qavo: cannot enter the home %s\n", home.c_str());
        return 1;
    }
    if (i == argc) {
        qavo::ConsoleReporter reporter;
        return qavo::run_console_server(qavo::home_settings_location(), reporter);
    }
    print_usage();
    return 2;
}
