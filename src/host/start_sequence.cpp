#include "host/start_sequence.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "config/connection_limits.h"
#include "config/settings_file.h"
#include "host/https_listener.h"
#include "host/server_host.h"

namespace qavo {

const char* const kAlreadyRunningMessage = "すでに起動されています。";
const char* const kPortInUseMessage =
    "TCP/IP ポート番号が使用されています。\nポート番号を変更してください。";

namespace {

const char* const kLockFile = "qavo.lock";

// The listening socket on the configured port; when the port is taken the
// administrator may choose another one where the policy allows it.
int open_configured_port(Configuration& config, HostHooks& hooks, const StartPolicy& policy) {
    for (;;) {
        int socket = open_listen_socket(config.settings.http_port);
        if (socket >= 0) {
            return socket;
        }
        hooks.report(MessageCaption::error, kPortInUseMessage);
        if (!policy.may_choose_other_port) {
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

void report_start_failure(const StartPolicy& policy, const std::string& utf8_line) {
    if (policy.start_failed) {
        policy.start_failed(utf8_line);
    } else {
        std::fprintf(stderr, "%s\n", utf8_line.c_str());
    }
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

}  // namespace

sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

StartOutcome start_serving(const SettingsLocation& location, HostHooks& hooks,
                           InstanceLock& instance, const StartPolicy& policy) {
    // A browser that goes away never kills the process.
    signal(SIGPIPE, SIG_IGN);
    raise_descriptor_limit();
    make_folder("temp");
    make_folder("user");
    if (!instance.acquire(kLockFile)) {
        hooks.report(MessageCaption::error, kAlreadyRunningMessage);
        return StartOutcome::already_running;
    }
    if (!policy.first_run_edits_settings && !file_exists(location.settings_file)) {
        report_start_failure(policy, missing_settings_line(location));
        return StartOutcome::failed;
    }
    Configuration& config = configuration();
    {
        GlobalLockGuard guard(global_lock());
        if (load_settings(config, location, hooks) != 1) {
            return StartOutcome::failed;
        }
    }
    std::string limits_error;
    ConnectionLimits limits;
    bool limits_read = load_connection_limits(limits, limits_error);
    apply_connection_limits(limits);
    if (!limits_read) {
        // A limit that cannot be read keeps its default: no reason not to serve.
        report_start_failure(policy, std::string("qavo: ") + kConnectionLimitsFile + ": " + limits_error +
                                         " (the default is used)");
    }
    // The plain port stays shut only when HTTPS serves instead.
    bool plain_http = !config.settings.http_off || config.settings.https_port == 0;
    int listen_socket = -1;
    if (plain_http) {
        listen_socket = open_configured_port(config, hooks, policy);
        if (listen_socket < 0) {
            shut_down();
            return StartOutcome::failed;
        }
    }
    if (!start_servers(listen_socket)) {
        report_start_failure(policy, "qavo: the server threads could not be started");
        shut_down();
        return StartOutcome::failed;
    }
    std::string https_error;
    if (!start_https_listener(config.settings, https_error)) {
        report_start_failure(policy, "qavo: " + https_error);
        shut_down();
        return StartOutcome::failed;
    }
    if (https_listening_port() != 0) {
        std::fprintf(stderr, "qavo: serving HTTPS on port %u\n", static_cast<unsigned>(https_listening_port()));
    }
    return StartOutcome::serving;
}

}  // namespace qavo
