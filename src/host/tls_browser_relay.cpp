#include "host/tls_browser_relay.h"

#include <netinet/in.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/tls_channel.h"
#include "server/server_threads.h"

namespace qavo {

namespace {

constexpr int kPassMs = 200;
constexpr std::time_t kHandshakeSeconds = 10;
constexpr std::size_t kPieceSize = 16384;

struct HandshakeWatch {
    const std::atomic<int>* running;
    std::time_t deadline;
};

bool handshake_given_up(const void* context) {
    const auto* watch = static_cast<const HandshakeWatch*>(context);
    return watch->running->load() == 0 || std::time(nullptr) > watch->deadline;
}

bool running_ended(const void* context) { return static_cast<const std::atomic<int>*>(context)->load() == 0; }

// What the server has written, on to the browser. False once the server's
// end is closed (the response is complete) or the browser is gone.
bool pass_to_browser(TlsChannel& browser, int inner, const std::atomic<int>& running) {
    char piece[kPieceSize];
    ssize_t n = ::recv(inner, piece, sizeof piece, MSG_DONTWAIT);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    return n > 0 &&
           browser.send_all(std::string_view(piece, static_cast<std::size_t>(n)), TlsStop{running_ended, &running});
}

// Writes all of `bytes` to the server's end of the pair. While the server
// does not take them (it may be writing an early answer), what it writes
// goes on to the browser, so neither side waits for the other for ever.
bool pass_to_server(TlsChannel& browser, int inner, const char* bytes, std::size_t length,
                    const std::atomic<int>& running) {
    while (length > 0) {
        ssize_t sent = ::send(inner, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || running.load() == 0) {
            return false;
        }
        pollfd wait{inner, POLLOUT | POLLIN, 0};
        if (::poll(&wait, 1, kPassMs) > 0 && (wait.revents & POLLIN) != 0 &&
            !pass_to_browser(browser, inner, running)) {
            return false;
        }
    }
    return true;
}

// The pair's one pass: browser to server, server to browser. False once
// either side has ended.
bool relay_pass(TlsChannel& browser, int inner, const std::atomic<int>& running) {
    if (!browser.has_buffered()) {
        pollfd waits[2] = {{browser.socket(), POLLIN, 0}, {inner, POLLIN, 0}};
        int ready = ::poll(waits, 2, kPassMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            return running.load() != 0;
        }
        if (waits[1].revents != 0 && !pass_to_browser(browser, inner, running)) {
            return false;
        }
        if (waits[0].revents == 0) {
            return true;
        }
    }
    char piece[kPieceSize];
    long n = browser.receive(piece, sizeof piece);
    return n >= 0 && (n == 0 || pass_to_server(browser, inner, piece, static_cast<std::size_t>(n), running));
}

std::uint32_t peer_address_of(int socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) {
        return 0;
    }
    return peer.sin_addr.s_addr;
}

}  // namespace

void relay_tls_browser(int socket, std::shared_ptr<ssl_ctx_st> context, const std::atomic<int>& running) {
    HandshakeWatch watch{&running, std::time(nullptr) + kHandshakeSeconds};
    std::unique_ptr<TlsChannel> browser = TlsChannel::accept(socket, context.get(), TlsStop{handshake_given_up, &watch});
    int pair[2] = {-1, -1};
    if (browser && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        // The limits and the failed-login count go by the browser's own
        // address, not by the relay's end of the pair.
        take_connection(pair[0], peer_address_of(socket), true);
        while (relay_pass(*browser, pair[1], running)) {
        }
        ::close(pair[1]);
        browser->close_notify();
    }
    browser.reset();
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace qavo
