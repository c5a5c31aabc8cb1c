/*
 * Accepts browsers on the HTTPS port and gives each a detached thread that runs the TLS relay.
 * start_https_listener prepares the identity, the socket and the running flag before the accept
 * thread, which uses them without the mutex. Relays are not joined: they watch the running flag
 * and are counted, and stop_https_listener waits for that count to fall to zero.
 */
#include "host/https_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/socket_options.h"
#include "platform/tls_server_identity.h"
#include "host/server_host.h"
#include "host/tls_browser_relay.h"

namespace qavo {

namespace {

// With looks 10 ms apart, the stop polls at most 500 times before it gives up on the relays still
// running.
constexpr int kStopWaitMs = 5000;
constexpr int kLookMs = 10;

struct HttpsState {
    std::mutex mutex;
    int listen_socket = -1;
    std::thread accept_thread;
    std::unique_ptr<TlsServerIdentity> identity;
    std::atomic<int> running{0};
    std::atomic<int> relays{0};
};

HttpsState& https() {
    static HttpsState state;
    return state;
}

void start_relay(HttpsState& state, int socket) {
    // The relay's thread keeps its own shared copy, so the context lasts as long as that
    // connection.
    std::shared_ptr<ssl_ctx_st> context = state.identity->context();
    if (!context) {
        ::close(socket);
        return;
    }
    // Counted before the thread exists, so the stop cannot read zero while a relay is about to
    // begin; a thread that fails to start is taken off again below.
    state.relays.fetch_add(1);
    try {
        std::thread([&state, socket, context] {
            relay_tls_browser(socket, context, state.running);
            state.relays.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        state.relays.fetch_sub(1);
        ::close(socket);
    }
}

void accept_browsers(HttpsState& state, int listen_socket) {
    while (state.running.load() != 0) {
        int socket = ::accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // Running out of descriptors passes once other connections close, so the loop goes on.
            // The pause keeps it from spinning while accept fails at once each time.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                ::poll(nullptr, 0, kLookMs);
                continue;
            }
            return;  // the listening socket was closed
        }
        send_without_delay(socket);
        start_relay(state, socket);
    }
}

}  // namespace

bool start_https_listener(const ServerSettings& settings, std::string& error) {
    if (settings.https_port == 0) {
        return true;
    }
    HttpsState& state = https();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.identity = std::make_unique<TlsServerIdentity>(std::string(settings.https_certificate.view()),
                                                        std::string(settings.https_key.view()));
    if (!state.identity->context()) {
        error = "the HTTPS certificate and key do not load: " + state.identity->last_error();
        return false;
    }
    state.listen_socket = open_listen_socket(settings.https_port);
    if (state.listen_socket < 0) {
        error = "the HTTPS port " + std::to_string(settings.https_port) + " is in use";
        return false;
    }
    // Set before the thread starts, since accept_browsers would otherwise leave its loop at the
    // first test.
    state.running.store(1);
    try {
        state.accept_thread = std::thread(accept_browsers, std::ref(state), state.listen_socket);
    } catch (const std::system_error&) {
        state.running.store(0);
        ::close(state.listen_socket);
        state.listen_socket = -1;
        error = "the HTTPS accept thread could not be started";
        return false;
    }
    return true;
}

// The accept thread is joined before the relays are waited for, so the count can only fall during
// the wait. The mutex is held throughout, so https_listening_port blocks until the stop is over.
void stop_https_listener() {
    HttpsState& state = https();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.running.store(0);
    if (state.listen_socket >= 0) {
        ::shutdown(state.listen_socket, SHUT_RDWR);
        ::close(state.listen_socket);
        state.listen_socket = -1;
    }
    if (state.accept_thread.joinable()) {
        state.accept_thread.join();
    }
    for (int waited = 0; state.relays.load() > 0 && waited < kStopWaitMs; waited += kLookMs) {
        ::poll(nullptr, 0, kLookMs);
    }
}

std::uint16_t https_listening_port() {
    HttpsState& state = https();
    std::lock_guard<std::mutex> guard(state.mutex);
    return bound_port(state.listen_socket);
}

}  // namespace qavo
