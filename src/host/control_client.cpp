/*
 * Hands an administration command to the server already running in this home and returns its exit
 * status. send_to_running_server finds the server by its lock and socket, then passes the words
 * along with three stream descriptors: this process's own, or a relay's when the server runs as
 * another ordinary user. The reply is one status byte.
 */
#include "host/control_client.h"

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/control_socket.h"
#include "platform/global_lock.h"
#include "host/control_server.h"
#include "host/stream_relay.h"

namespace qavo {

namespace {

// A relative name, looked up in the working directory; it must equal the name the server locks.
const char* const kLockFile = "qavo.lock";

// Every word ends with a NUL, the last included, so spaces and empty words survive: "user" and
// "add" become 4 + 1 + 3 + 1 = 9 bytes.
std::string joined_words(const std::vector<std::string>& words) {
    std::string bytes;
    for (const std::string& word : words) {
        bytes += word;
        bytes += '\0';
    }
    return bytes;
}

// The server may turn the echo of this terminal off while it asks for a
// password; whatever happens there, the terminal is as it was afterwards.
class TerminalState {
public:
    // tcgetattr fails when standard input is not a terminal; the destructor then has nothing to
    // restore.
    TerminalState() : saved_(::tcgetattr(STDIN_FILENO, &state_) == 0) {}
    ~TerminalState() {
        if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &state_);
    }
    TerminalState(const TerminalState&) = delete;
    TerminalState& operator=(const TerminalState&) = delete;

private:
    termios state_{};
    bool saved_;
};

const char* const kRefusedMessage =
    "qavo admin: the server running in this home refused the command "
    "(only root and the owner of the home may administer it)\n";

int reply_status(int reply) {
    if (reply < 0) {
        std::fputs(kRefusedMessage, stderr);
        return 1;
    }
    return reply;
}

int wait_for_status(int socket) {
    unsigned char status = 0;
    ssize_t got;
    do {
        got = ::recv(socket, &status, 1, 0);
    } while (got < 0 && errno == EINTR);
    // A closed connection or a receive error gives no byte and becomes -1, which reply_status
    // reports and turns into exit status 1.
    return reply_status(got == 1 ? status : -1);
}

// The server gets this process's own descriptors: it runs as root or as
// the same user, so nothing is handed across a boundary.
bool send_own_streams(int socket, const std::string& request, int& status) {
    // Saved before the message goes out, since the server can change the terminal as soon as it
    // has the descriptors.
    TerminalState terminal;
    if (!send_control_message(socket, request, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})) {
        return false;
    }
    status = wait_for_status(socket);
    return true;
}

bool send_through_relay(int socket, const std::string& request, uid_t server_uid, int& status) {
    StreamRelay relay;
    if (!relay.ready() || !send_control_message(socket, request, relay.server_ends())) {
        return false;
    }
    relay.release_server_ends();
    status = reply_status(relay.pump_until_reply(socket));
    // The hint appears only when the command failed and typed input was dropped; a success needs
    // no explanation.
    if (status != 0 && relay.terminal_input_dropped()) {
        std::fprintf(stderr,
                     "qavo admin: the server runs as user id %u, so nothing typed here reaches it; run "
                     "the command as that user (sudo -u) or give the answers on standard input\n",
                     static_cast<unsigned>(server_uid));
    }
    return true;
}

}  // namespace

// These words, and an empty command line, are not for a running server.
bool is_live_command(const std::vector<std::string>& words) {
    return !words.empty() && words[0] != "init" && words[0] != "service" && words[0] != "--help" &&
           words[0] != "-h";
}

// False means the command was not delivered and status is untouched; true means status is set,
// even if the server refused.
bool send_to_running_server(const std::vector<std::string>& words, int& status) {
    if (!InstanceLock::is_held_elsewhere(kLockFile)) {
        return false;
    }
    int socket = connect_to_control_socket(kControlSocketName);
    if (socket < 0) {
        return false;
    }
    // Text still buffered here must come out before the server writes to the same streams, or the
    // order would be mixed up.
    std::fflush(stdout);
    std::fflush(stderr);
    uid_t server_uid = 0;
    bool sent = false;
    if (peer_user_id(socket, server_uid)) {
        const std::string request = joined_words(words);
        // For a client with user id 1000, a server running as 0 or 1000 gets the streams directly,
        // while one running as 1001 goes through the relay.
        sent = server_uid == 0 || server_uid == ::geteuid() ? send_own_streams(socket, request, status)
                                                            : send_through_relay(socket, request, server_uid, status);
    }
    ::close(socket);
    return sent;
}

}  // namespace qavo
