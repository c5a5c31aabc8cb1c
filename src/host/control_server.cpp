/*
 * Runs admin commands inside the serving process, one connection at a time. start opens the socket
 * and gives the accept loop in serve to a thread; for each connection carry_out receives the words
 * and descriptors, checks the peer, and has run_live produce the status byte it sends back. The
 * listening descriptor is shared by that thread and stop, which shuts it down to end the loop and
 * closes it only after the join.
 */
#include "host/control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/control_socket.h"
#include "config/configuration.h"
#include "admin/admin_cli.h"
#include "admin/cli_streams.h"
#include "admin/live_administration.h"
#include "server/server_threads.h"
#include "host/host_listener.h"

namespace qavo {

namespace {

// The words of a command, sent separated by NUL bytes.
std::vector<std::string> split_words(const std::string& bytes) {
    // "a\0b" and "a\0b\0" both give two words; "a\0\0b" gives three, the middle one empty; no
    // bytes give no words.
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        words.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// When the folder cannot be read the owner counts as 0, so only root passes may_administer.
uid_t home_owner() {
    struct stat info {};
    return ::stat(".", &info) == 0 ? info.st_uid : 0;
}

// The sender's three streams, closed however the command ends.
class PassedStreams {
public:
    // Takes over every descriptor: fclose later closes the wrapped ones, and those that fdopen
    // refuses or that come after the third are closed here. With fewer than three, the missing
    // streams stay null and complete() is false.
    explicit PassedStreams(const std::vector<int>& fds) {
        const char* modes[3] = {"r", "w", "w"};
        for (std::size_t i = 0; i < 3 && i < fds.size(); ++i) {
            files_[i] = ::fdopen(fds[i], modes[i]);
            if (files_[i] == nullptr) ::close(fds[i]);
        }
        for (std::size_t i = 3; i < fds.size(); ++i) ::close(fds[i]);
    }
    ~PassedStreams() {
        for (std::FILE* file : files_) {
            if (file != nullptr) std::fclose(file);
        }
    }
    PassedStreams(const PassedStreams&) = delete;
    PassedStreams& operator=(const PassedStreams&) = delete;

    bool complete() const { return files_[0] != nullptr && files_[1] != nullptr && files_[2] != nullptr; }
    std::FILE* in() const { return files_[0]; }
    std::FILE* out() const { return files_[1]; }
    std::FILE* err() const { return files_[2]; }

private:
    std::FILE* files_[3] = {nullptr, nullptr, nullptr};
};

// The words are taken by value because argv points into their buffers, which must last as long as
// the command. The closing null is not counted in the size. Both streams are flushed here so that
// the output is out before carry_out sends the status.
int run_live(std::vector<std::string> words, const PassedStreams& streams) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    HostListener listener;
    ListedConnections connections;
    LiveAdministration live{configuration(), listener, connections};
    ScopedLiveAdministration in_server(live);
    ScopedCliStreams passed(streams.in(), streams.out(), streams.err());
    int status = run_admin_cli(static_cast<int>(words.size()), argv.data());
    std::fflush(streams.out());
    std::fflush(streams.err());
    return status;
}

void carry_out(int connection) {
    uid_t uid = 0;
    std::string request;
    std::vector<int> fds;
    bool received = receive_control_message(connection, request, fds);
    // Built before the checks, so a refused request has its descriptors closed as well.
    PassedStreams streams(fds);
    if (!received || !peer_user_id(connection, uid) || !may_administer(uid, home_owner()) ||
        !streams.complete()) {
        return;
    }
    auto status = static_cast<unsigned char>(run_live(split_words(request), streams));
    ::send(connection, &status, 1, MSG_NOSIGNAL);
}

}  // namespace

bool may_administer(uid_t uid, uid_t owner) { return uid == 0 || uid == owner; }

bool ControlServer::start() {
    listen_socket_ = listen_on_control_socket(kControlSocketName);
    if (listen_socket_ < 0) {
        return false;
    }
    try {
        thread_ = std::thread(&ControlServer::serve, this);
    } catch (const std::system_error&) {
        ::close(listen_socket_);
        listen_socket_ = -1;
        return false;
    }
    return true;
}

void ControlServer::serve() {
    for (;;) {
        int connection = ::accept4(listen_socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the socket was shut down
        }
        carry_out(connection);
        ::close(connection);
    }
}

void ControlServer::stop() {
    if (listen_socket_ < 0) {
        return;
    }
    ::shutdown(listen_socket_, SHUT_RDWR);
    // The join waits for a command still being carried out.
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(listen_socket_);
    // Makes a second call, such as the destructor's, return at once.
    listen_socket_ = -1;
    ::unlink(kControlSocketName);
}

}  // namespace qavo
