#include "host/server_run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "host/control_server.h"
#include "host/server_host.h"

namespace qavo {

const char* const kAlreadyRunningMessage = "すでに起動されています。";
const char* const kPortInUseMessage =
    "TCP/IP ポート番号が使用されています。\nポート番号を変更してください。";

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

const char* const kLockFile = "qavo.lock";

// Every thread started from here on leaves SIGINT and SIGTERM to the main
// thread's sigwait; a browser that goes away never kills the process.
sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop;
}

// Each connection holds a socket (and, while it talks to a mail server, a
// second one): allow as many descriptors as the system lets us.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The listening socket on the configured port; when the port is taken the
// administrator may choose another one where the mode allows it.
int open_configured_port(Configuration& config, ServingMode& mode) {
    HostHooks& hooks = mode.hooks();
    for (;;) {
        int socket = open_listen_socket(config.settings.http_port);
        if (socket >= 0) {
            return socket;
        }
        hooks.report(MessageCaption::error, kPortInUseMessage);
        if (!mode.may_choose_other_port()) {
            return -1;
        }
        if (!hooks.edit_settings(config)) {
            hooks.report(MessageCaption::error, kCannotConfigureMessage);
            return -1;
        }
    }
}

std::string missing_settings_line(const SettingsLocation& location) {
    return "qavo: no settings file " + location.settings_file +
           "\nCreate one first with \"qavo --home DIR admin init\" (DIR being this home), "
           "then start the server again.";
}

// The home's lock, the settings, the listening socket and the server
// threads; false when the start failed (what had begun is stopped again).
bool start_sequence(const SettingsLocation& location, ServingMode& mode, InstanceLock& instance) {
    if (!instance.acquire(kLockFile)) {
        mode.hooks().report(MessageCaption::error, kAlreadyRunningMessage);
        return false;
    }
    if (!file_exists(location.settings_file)) {
        mode.start_failed(missing_settings_line(location));
        return false;
    }
    Configuration& config = configuration();
    {
        GlobalLockGuard guard(global_lock());
        if (load_settings(config, location, mode.hooks()) != 1) {
            return false;
        }
    }
    int listen_socket = open_configured_port(config, mode);
    if (listen_socket < 0) {
        shut_down();
        return false;
    }
    if (!start_servers(listen_socket)) {
        mode.start_failed("qavo: the server threads could not be started");
        shut_down();
        return false;
    }
    return true;
}

}  // namespace

int run_server(const SettingsLocation& location, ServingMode& mode) {
    sigset_t stop = block_stop_signals();
    raise_descriptor_limit();
    make_folder("temp");
    make_folder("user");

    InstanceLock instance;
    if (!start_sequence(location, mode, instance)) {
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
    control.stop();
    shut_down();
    return kExitOk;
}

}  // namespace qavo
