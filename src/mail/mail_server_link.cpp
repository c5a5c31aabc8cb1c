/*
 * Takes a mail socket from connect to shutdown. Connecting runs in non-blocking mode so that the
 * request state can cut the wait short; the socket is blocking again once connected, and the plain
 * send loop counts on that. Whether connection.mail_tls is set decides between plain and encrypted
 * sending: start_mail_tls assigns it and end_mail_connection clears it. The test that ends the
 * connect wait is also handed to the TLS channel as its stop callback.
 */
#include "mail/mail_server_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "http/connection.h"

namespace qavo {

namespace {

constexpr int kLookMs = 10;

bool set_blocking(int socket, bool blocking) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) {
        return false;
    }
    // Only O_NONBLOCK changes; the socket's other status flags are written back as read.
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

// Waits for a connect in progress to end.
bool wait_connected(Connection& connection, int socket) {
    for (;;) {
        if (response_ended(connection)) {
            return false;
        }
        pollfd wait{socket, POLLOUT, 0};
        int ready = ::poll(&wait, 1, kLookMs);
        // An interrupted poll goes round again, looking at the request state first.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0) {
            // Poll also wakes for a failed attempt, so SO_ERROR decides: 0 means connected,
            // ECONNREFUSED for instance gives false.
            int error = 0;
            socklen_t length = sizeof error;
            return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
}

bool response_ended_from(const void* connection) {
    return response_ended(*static_cast<const Connection*>(connection));
}

}  // namespace

bool response_ended(const Connection& connection) {
    std::int16_t state = get_request_state(connection);
    return state == request_state::finished || state == request_state::released;
}

void begin_mail_connect(Connection& connection) {
    int socket = connection.mail_socket;
    // If the socket cannot be made non-blocking, no connect is tried, since it would hold up the
    // caller.
    if (socket >= 0 && set_blocking(socket, false)) {
        ::connect(socket, reinterpret_cast<const sockaddr*>(&connection.server_address),
                  sizeof connection.server_address);
    }
}

bool connect_mail_server(Connection& connection) {
    int socket = connection.mail_socket;
    if (socket < 0 || !set_blocking(socket, false)) {
        return false;
    }
    // After begin_mail_connect the same call reports how far that got: done
    // (EISCONN), still under way (EALREADY), or failed (its error, or a
    // new attempt that meets the same refusal).
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&connection.server_address);
    bool connected = ::connect(socket, address, sizeof connection.server_address) == 0 || errno == EISCONN;
    if (!connected && (errno == EINPROGRESS || errno == EALREADY)) {
        connected = wait_connected(connection, socket);
    }
    // Left non-blocking, a full send buffer would make send fail with EAGAIN, which
    // send_to_mail_server takes for a dead socket.
    return connected && set_blocking(socket, true);
}

TlsResult start_mail_tls(Connection& connection, std::string_view server_name, std::string_view ca_file) {
    TlsResult result;
    TlsStop stop{response_ended_from, &connection};
    connection.mail_tls = TlsChannel::connect(connection.mail_socket, {server_name, ca_file}, stop, result);
    return result;
}

bool mail_link_encrypted(const Connection& connection) { return connection.mail_tls != nullptr; }

bool send_to_mail_server(Connection& connection, std::string_view text) {
    if (connection.mail_tls) {
        return connection.mail_tls->send_all(text, TlsStop{response_ended_from, &connection});
    }
    while (!text.empty()) {
        // Without MSG_NOSIGNAL, a connection closed by the server would raise SIGPIPE, which by
        // default ends the process.
        ssize_t sent = ::send(connection.mail_socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // send may take only part: after 5 of 12 bytes, the last 7 go next.
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void end_mail_connection(Connection& connection) {
    connection.mail_tls.reset();
    if (connection.mail_socket >= 0) {
        ::shutdown(connection.mail_socket, SHUT_RDWR);
    }
}

}  // namespace qavo
