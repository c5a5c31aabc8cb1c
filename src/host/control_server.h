// The running server's end of live administration: a thread that accepts
// on the control socket "qavo.control" in the home, lets in only root and
// the owner of the home (the kernel's SO_PEERCRED, not anything the peer
// says), and carries out each `qavo admin` command sent to it, one at a
// time, with the stdin, stdout and stderr passed with the command (the
// sender's own, or the pipes of its relay) and on the server's live
// configuration, listening socket and connection list. A command that waits
// for an answer holds the server's stop until it is answered or the sender
// goes away.
// The reply is the command's exit status, one byte; a refused peer gets
// no reply.
#pragma once

#include <sys/types.h>

#include <thread>

namespace qavo {

inline constexpr const char* kControlSocketName = "qavo.control";

// Whether a peer of `uid` may administer a home owned by `home_owner`.
bool may_administer(uid_t uid, uid_t home_owner);

class ControlServer {
public:
    ControlServer() = default;
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Opens the socket in the working directory (the home) and starts the
    // thread; false when the socket cannot be opened (the server serves on
    // without live administration).
    bool start();
    // Closes the socket, waits for the thread (and the command it carries
    // out) and removes the socket file.
    void stop();

private:
    void serve();

    int listen_socket_ = -1;
    std::thread thread_;
};

}  // namespace qavo
