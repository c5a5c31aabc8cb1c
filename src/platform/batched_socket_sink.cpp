/*
 * Gathers small writes in one buffer under a mutex and sends them when the next piece does not
 * fit, when another thread writes, or on flush.
 */
#include "platform/batched_socket_sink.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qavo {

void BatchedSocketSink::write(const char* bytes, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != owner_) {
        // The gathered bytes go first, or the page would arrive out of order.
        send_locked(gathered_, length_);
        length_ = 0;
        send_locked(bytes, length);
        return;
    }
    if (length_ + length > kRoom) {
        send_locked(gathered_, length_);
        length_ = 0;
    }
    // The buffer is empty by now, so a piece over 16384 bytes can go straight out in its turn.
    if (length > kRoom) {
        send_locked(bytes, length);
        return;
    }
    std::memcpy(gathered_ + length_, bytes, length);
    length_ += length;
}

void BatchedSocketSink::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    send_locked(gathered_, length_);
    length_ = 0;
}

// Callers hold mutex_.
void BatchedSocketSink::send_locked(const char* bytes, std::size_t length) {
    while (length > 0) {
        int socket = *socket_;
        if (socket < 0) {
            return;
        }
        ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;  // the browser has gone; the rest is lost
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

}  // namespace qavo
