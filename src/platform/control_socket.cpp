/*
 * Passes messages, with open file descriptors attached, between processes over a Unix stream
 * socket. A message travels as a four-byte length and then its bytes; send_control_message
 * attaches the descriptors to the first byte alone, and receive_control_message reads that byte by
 * itself to collect them before it reads the rest. Both ends have to keep to this split. The
 * functions that open sockets return -1 on failure.
 */
#include "platform/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qavo {

namespace {

// The closing NUL needs room too: with Linux's 108 bytes, a path of 107 passes and one of 108 is
// refused.
bool fill_address(const std::string& path, sockaddr_un& address) {
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The message's length first, so the reader knows where it ends.
std::string framed(std::string_view bytes) {
    // In this machine's byte order, which both ends share; "ok" becomes a frame of 6 bytes.
    auto length = static_cast<std::uint32_t>(bytes.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(bytes);
    return frame;
}

bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        // A send may take only part of the data, hence the loop; with MSG_NOSIGNAL a closed peer
        // gives false instead of a SIGPIPE.
        ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void take_descriptors(msghdr& message, std::vector<int>& fds) {
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: with three descriptors, 12 bytes remain after it, and 12
        // / 4 is 3.
        std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* passed = reinterpret_cast<const int*>(CMSG_DATA(header));
        fds.insert(fds.end(), passed, passed + count);
    }
}

}  // namespace

int listen_on_control_socket(const std::string& path) {
    sockaddr_un address{};
    if (!fill_address(path, address)) {
        return -1;
    }
    ::unlink(path.c_str());
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    // Connecting is refused until listen, so the mode is already 0600 when the first client gets
    // in.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(socket, 4) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int connect_to_control_socket(const std::string& path) {
    sockaddr_un address{};
    if (!fill_address(path, address)) {
        return -1;
    }
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// The kernel noted these credentials when the connection was made.
bool peer_user_id(int socket, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    uid = credentials.uid;
    return true;
}

bool send_control_message(int socket, std::string_view bytes, const std::vector<int>& fds) {
    if (bytes.size() > kMaxControlMessage || fds.size() > kMaxPassedDescriptors) {
        return false;
    }
    std::string frame = framed(bytes);
    // The descriptors ride on the first byte; the rest follows as a stream.
    char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)] = {};
    iovec first{frame.data(), 1};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1 && send_all(socket, frame.data() + 1, frame.size() - 1);
}

bool receive_control_message(int socket, std::string& bytes, std::vector<int>& fds) {
    char first = 0;
    char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)] = {};
    iovec vector{&first, 1};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        return false;
    }
    take_descriptors(message, fds);
    // Some control data did not fit, so the set is incomplete. Descriptors that arrived are
    // already in fds, open here and left to the caller to close, as after a later failure.
    if ((message.msg_flags & MSG_CTRUNC) != 0) {
        return false;
    }
    std::string frame(1, first);
    char piece[4096];
    std::uint32_t length = 0;
    // length stays 0 until four bytes are there. For "ok" the loop goes on at 1 and at 5 bytes and
    // ends at 6.
    while (frame.size() < sizeof length || frame.size() < sizeof length + length) {
        ssize_t n = ::recv(socket, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        frame.append(piece, static_cast<std::size_t>(n));
        if (frame.size() >= sizeof length) {
            std::memcpy(&length, frame.data(), sizeof length);
            if (length > kMaxControlMessage) return false;
        }
    }
    bytes = frame.substr(sizeof length, length);
    // Bytes past the frame give false, so the next message must not be sent before this one has
    // been read.
    return frame.size() == sizeof length + length;
}

}  // namespace qavo
