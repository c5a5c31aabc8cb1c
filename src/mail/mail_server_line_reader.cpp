#include "mail/mail_server_line_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/local_seconds.h"
#include "http/connection.h"

namespace qavo {

namespace {

constexpr std::size_t kReceiveSize = 65536;
constexpr std::int32_t kLineRoom = static_cast<std::int32_t>(kLineCapacity - 1);

// The time of last activity, now. The local wall clock is read again only
// when the second has changed, since a reply may bring thousands of lines.
void stamp_activity(Connection& connection) {
    thread_local std::time_t seen = 0;
    thread_local LocalSeconds stamp = 0;
    std::time_t now = std::time(nullptr);
    if (now != seen) {
        seen = now;
        stamp = local_seconds_now();
    }
    connection.last_activity.store(stamp);
}

// How many of the `length` bytes at `bytes` come before the first LF, CR or
// NUL (memchr looks through a line far faster than a loop over its bytes).
std::size_t kept_run_length(const char* bytes, std::size_t length) {
    for (char stop : {'\n', '\r', '\0'}) {
        if (const void* found = std::memchr(bytes, stop, length)) {
            length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        }
    }
    return length;
}

bool hand_on(Connection& connection, ServerLineHandler& handler, std::size_t* taken) {
    connection.line[connection.line_length] = '\0';
    connection.line_goes_on = false;
    bool go_on = handler.take_line(connection);
    stamp_activity(connection);
    connection.line_length = 0;
    connection.line[0] = '\0';
    connection.line_is_rest = false;
    if (taken != nullptr) {
        ++*taken;
    }
    return go_on;
}

// Hands on the full line as a piece of a longer one; the bytes the handler
// holds back begin the next piece. Returns the next piece's length so far.
std::int32_t hand_on_piece(Connection& connection, ServerLineHandler& handler, std::size_t* taken, bool& go_on) {
    std::size_t full = static_cast<std::size_t>(connection.line_length);
    std::size_t held = std::min(handler.held_for_next_piece(connection), full - 1);
    char tail[kLineCapacity];
    std::memcpy(tail, connection.line + full - held, held);
    connection.line_length = static_cast<std::int32_t>(full - held);
    connection.line[full - held] = '\0';
    connection.line_goes_on = true;
    go_on = handler.take_line(connection);
    stamp_activity(connection);
    connection.line_goes_on = false;
    connection.line_is_rest = true;
    std::memcpy(connection.line, tail, held);
    connection.line_length = static_cast<std::int32_t>(held);
    if (taken != nullptr) {
        ++*taken;
    }
    return connection.line_length;
}

}  // namespace

bool assemble_server_lines(Connection& connection, const char* bytes, std::size_t length,
                           ServerLineHandler& handler, std::size_t* taken) {
    // The line length is kept in a local while bytes are copied: a big RETR
    // brings megabytes, and the record's field would be reloaded per byte.
    std::int32_t used = connection.line_length;
    char* line = connection.line;
    for (std::size_t i = 0; i < length;) {
        char b = bytes[i];
        if (b == '\n') {
            connection.line_length = used;
            if (!hand_on(connection, handler, taken)) {
                return false;
            }
            used = 0;
            ++i;
            continue;
        }
        if (b == '\r' || b == '\0') {
            ++i;
            continue;
        }
        if (used >= kLineRoom) {
            connection.line_length = used;
            bool go_on = true;
            used = hand_on_piece(connection, handler, taken, go_on);
            if (!go_on) {
                return false;
            }
        }
        // The bytes up to the line's end (or to a CR or NUL, which are
        // dropped), as many as the line has room for, go in one copy.
        std::size_t room = static_cast<std::size_t>(kLineRoom - used);
        std::size_t run = kept_run_length(bytes + i, std::min(length - i, room));
        std::memcpy(line + used, bytes + i, run);
        used += static_cast<std::int32_t>(run);
        i += run;
    }
    connection.line_length = used;
    return true;
}

namespace {

// What one pass receives: the count, 0 when nothing arrived within the
// wait, -1 when the server closed the connection or the socket failed.
long receive_pass(Connection& connection, int wait_ms, char* received, std::size_t capacity) {
    TlsChannel* tls = connection.mail_tls.get();
    if (tls == nullptr || !tls->has_buffered()) {
        pollfd wait{connection.mail_socket, POLLIN, 0};
        int ready = ::poll(&wait, 1, wait_ms);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            return 0;
        }
        if (ready < 0 || (wait.revents & POLLNVAL) != 0) {
            return -1;
        }
    }
    if (tls != nullptr) {
        return tls->receive(received, capacity);
    }
    ssize_t n = ::recv(connection.mail_socket, received, capacity, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    return n <= 0 ? -1 : static_cast<long>(n);
}

}  // namespace

ServerRead read_server_lines(Connection& connection, int wait_ms, ServerLineHandler& handler) {
    char received[kReceiveSize];
    long n = receive_pass(connection, wait_ms, received, sizeof received);
    if (n == 0) {
        return ServerRead::idle;
    }
    if (n < 0) {
        return ServerRead::failed;
    }
    bool go_on = assemble_server_lines(connection, received, static_cast<std::size_t>(n), handler);
    return go_on ? ServerRead::read : ServerRead::stopped;
}

}  // namespace qavo
