#include "host/control_client.h"

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/control_socket.h"
#include "platform/global_lock.h"
#include "host/control_server.h"

namespace qavo {

namespace {

const char* const kLockFile = "qavo.lock";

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

int wait_for_status(int socket) {
    unsigned char status = 0;
    ssize_t got;
    do {
        got = ::recv(socket, &status, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        std::fprintf(stderr, "qavo admin: the server running in this home refused the command "
                             "(only root and the owner of the home may administer it)\n");
        return 1;
    }
    return status;
}

}  // namespace

bool is_live_command(const std::vector<std::string>& words) {
    return !words.empty() && words[0] != "init" && words[0] != "service" && words[0] != "--help" &&
           words[0] != "-h";
}

bool send_to_running_server(const std::vector<std::string>& words, int& status) {
    if (!InstanceLock::is_held_elsewhere(kLockFile)) {
        return false;
    }
    int socket = connect_to_control_socket(kControlSocketName);
    if (socket < 0) {
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    TerminalState terminal;
    if (!send_control_message(socket, joined_words(words), {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})) {
        ::close(socket);
        return false;
    }
    status = wait_for_status(socket);
    ::close(socket);
    return true;
}

}  // namespace qavo
