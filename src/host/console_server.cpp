#include "host/console_server.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "host/server_host.h"
#include "host/start_sequence.h"

namespace qavo {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Every thread started from here on leaves SIGINT and SIGTERM to the main
// thread's sigwait; a browser that goes away never kills the process.
sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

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
