#include "host/console_server.h"

#include <cstdio>
#include <string>

#include "host/server_host.h"
#include "host/start_sequence.h"

namespace qavo {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

}  // namespace

int run_console_server(const SettingsLocation& location, HostHooks& hooks) {
    sigset_t stop = block_stop_signals();
    InstanceLock instance;
    if (start_serving(location, hooks, instance, StartPolicy{}) != StartOutcome::serving) {
        return kExitFailed;
    }
    std::fprintf(stderr, "qavo: serving on port %u\n", static_cast<unsigned>(listening_port()));

    int received = 0;
    while (sigwait(&stop, &received) != 0) {
    }
    shut_down();
    return kExitOk;
}

}  // namespace qavo
