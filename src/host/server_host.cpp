#include "host/server_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/socket_options.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/user_record.h"
#include "http/mail_workers.h"
#include "mail/attachment_cleanup.h"
#include "mail/poppassd_client.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_worker.h"
#include "pop3/retr_handlers.h"
#include "smtp/smtp_session.h"
#include "message_view/message_view.h"
#include "server/request_dispatcher.h"
#include "server/server_threads.h"
#include "host/https_listener.h"

namespace qavo {

namespace {

// Connections that may wait for the accept thread. A queue of 5, as small
// servers once used, drops the connections of a burst (each browser that is
// refused waits a second before it tries again); the system's own limit
// keeps them all.
constexpr int kListenBacklog = SOMAXCONN;

struct HostState {
    std::mutex mutex;  // start, switch and stop one at a time
    int listen_socket = -1;
    std::thread accept_thread;
    std::thread page_thread;
};

HostState& host() {
    static HostState state;
    return state;
}

// Ends the accept thread: a thread blocked in accept returns once the
// socket is shut down.
void close_listen_socket(int socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

bool start_accept_thread(HostState& state) {
    try {
        state.accept_thread = std::thread(accept_thread_main, state.listen_socket);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace

int open_listen_socket(std::uint16_t port) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0) {
        return -1;
    }
    // A restart may bind the port while connections of the last run linger.
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, kListenBacklog) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool start_servers(int listen_socket) {
    HostState& state = host();
    std::lock_guard<std::mutex> guard(state.mutex);
    // The mail-server conversations the state machine starts, and the
    // message view the POP3 session hands a shown message to.
    lend_pop3_session(mail_workers());
    lend_smtp_session(mail_workers());
    lend_poppassd_worker(mail_workers());
    lend_message_view(retr_handlers());
    state.listen_socket = listen_socket;
    servers_running().store(1);
    try {
        state.page_thread = std::thread(page_thread_main);
    } catch (const std::system_error&) {
        servers_running().store(0);
        close_listen_socket(state.listen_socket);
        state.listen_socket = -1;
        return false;
    }
    if (!start_accept_thread(state)) {
        servers_running().store(0);
        state.page_thread.join();
        close_listen_socket(state.listen_socket);
        state.listen_socket = -1;
        return false;
    }
    return true;
}

bool switch_listen_port(std::uint16_t new_port) {
    HostState& state = host();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.listen_socket < 0) {
        return true;
    }
    int fresh = open_listen_socket(new_port);
    if (fresh < 0) {
        return false;
    }
    close_listen_socket(state.listen_socket);
    if (state.accept_thread.joinable()) {
        state.accept_thread.join();
    }
    state.listen_socket = fresh;
    return start_accept_thread(state);
}

std::uint16_t listening_port() {
    HostState& state = host();
    std::lock_guard<std::mutex> guard(state.mutex);
    return bound_port(state.listen_socket);
}

void shut_down() {
    // No new browser comes through the HTTPS relays while the server stops.
    stop_https_listener();
    HostState& state = host();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (servers_running().load() == 1) {
        servers_running().store(0);
        if (state.listen_socket >= 0) {
            close_listen_socket(state.listen_socket);
            state.listen_socket = -1;
        }
        if (state.page_thread.joinable()) {
            state.page_thread.join();
        }
        if (state.accept_thread.joinable()) {
            state.accept_thread.join();
        }
        end_all_connections();
    }
    GlobalLockGuard lock(global_lock());
    for (auto& user : configuration().users.records) {
        clean_up_attachments(*user);
    }
}

}  // namespace qavo
