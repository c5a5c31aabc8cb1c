/*
 * Takes the server from start to exit status on the calling thread, telling the mode when it
 * serves and when it stops.
 */
#include "host/server_run.h"

#include <signal.h>

#include "platform/global_lock.h"
#include "host/control_server.h"
#include "host/server_host.h"
#include "host/start_sequence.h"

namespace qavo {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

}  // namespace

int run_server(const SettingsLocation& location, ServingMode& mode) {
    // Comes before any thread is started: new threads inherit the blocked mask, which leaves
    // SIGINT and SIGTERM for the sigwait below.
    sigset_t stop = block_stop_signals();
    InstanceLock instance;
    StartPolicy policy{.may_choose_other_port = mode.may_choose_other_port(),
                       .start_failed = [&mode](std::string_view line) { mode.start_failed(line); }};
    if (start_serving(location, mode.hooks(), instance, policy) != StartOutcome::serving) {
        return kExitFailed;
    }
    ControlServer control;
    if (!control.start()) {
        mode.hooks().report(MessageCaption::notice,
                            "qavo: no control socket in the home; 'qavo admin' cannot change this server's "
                            "settings while it runs");
    }
    mode.serving(listening_port());

    int received = 0;
    while (sigwait(&stop, &received) != 0) {
    }
    mode.stopping();
    // Goes before shut_down, so no admin command is still using the listener or the configuration
    // when those are taken down.
    control.stop();
    shut_down();
    return kExitOk;
}

}  // namespace qavo
