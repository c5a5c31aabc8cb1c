#include "host/console_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/connection_limits.h"
#include "config/settings_file.h"
#include "server/request_dispatcher.h"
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
// administrator may choose another one (a console cannot: it ends).
int open_configured_port(Configuration& config, HostHooks& hooks) {
    for (;;) {
        int socket = open_listen_socket(config.settings.http_port);
        if (socket >= 0) {
            return socket;
        }
        hooks.report(MessageCaption::error, kPortInUseMessage);
        if (!hooks.edit_settings(config)) {
            hooks.report(MessageCaption::error, kCannotConfigureMessage);
            return -1;
        }
    }
}

void print_missing_settings(const SettingsLocation& location) {
    std::fprintf(stderr,
                 "qavo: no settings file %s\n"
                 "Create one first with \"qavo --home DIR admin init\" (DIR being this home), "
                 "then start the server again.\n",
                 location.settings_file.c_str());
}

}  // namespace

int run_console_server(const SettingsLocation& location, HostHooks& hooks) {
    sigset_t stop = block_stop_signals();
    raise_descriptor_limit();
    make_folder("temp");
    make_folder("user");

    InstanceLock instance;
    if (!instance.acquire(kLockFile)) {
        hooks.report(MessageCaption::error, kAlreadyRunningMessage);
        return kExitFailed;
    }
    if (!file_exists(location.settings_file)) {
        print_missing_settings(location);
        return kExitFailed;
    }
    Configuration& config = configuration();
    int listen_socket = -1;
    {
        GlobalLockGuard guard(global_lock());
        if (load_settings(config, location, hooks) != 1) {
            return kExitFailed;
        }
    }
    std::string limits_error;
    if (!load_connection_limits(active_connection_limits(), limits_error)) {
        // A limit that cannot be read keeps its default: no reason not to serve.
        std::fprintf(stderr, "qavo: %s: %s (the default is used)\n", kConnectionLimitsFile,
                     limits_error.c_str());
    }
    listen_socket = open_configured_port(config, hooks);
    if (listen_socket < 0) {
        shut_down();
        return kExitFailed;
    }
    if (!start_servers(listen_socket)) {
        std::fprintf(stderr, "qavo: the server threads could not be started\n");
        shut_down();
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
