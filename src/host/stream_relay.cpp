/*
 * Copies bytes between this process's standard streams and three pipes whose far ends go to a
 * server. The constructor makes the pipes; release_server_ends must run before pump_until_reply,
 * because an output pipe reports its end only when no copy of its write end is open, this
 * process's included. A descriptor of -1 marks a closed end throughout, and the poll loop relies
 * on that.
 */
#include "host/stream_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform/files.h"

namespace qavo {

namespace {

void close_end(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves what is readable on `from` to `to`; closes `from` at its end.
void carry(int& from, int to) {
    char buffer[4096];
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    // The length test comes first, so a negative count is never cast to a size. A failed write
    // closes the source too, so the pump loop can still finish.
    if (n <= 0 || !write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)))) {
        close_end(from);
    }
}

}  // namespace

StreamRelay::StreamRelay() {
    // A server that stops reading its input must not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    ready_ = ::pipe2(in_, O_CLOEXEC) == 0 && ::pipe2(out_, O_CLOEXEC) == 0 && ::pipe2(err_, O_CLOEXEC) == 0;
    terminal_input_ = ::isatty(STDIN_FILENO) == 1;
    if (terminal_input_) {
        // With no writer left, the server reads end of input at once, and the -1 keeps
        // STDIN_FILENO out of the poll set.
        close_end(in_[1]);
    }
}

StreamRelay::~StreamRelay() {
    for (int* pipe_ends : {in_, out_, err_}) {
        close_end(pipe_ends[0]);
        close_end(pipe_ends[1]);
    }
}

std::vector<int> StreamRelay::server_ends() const { return {in_[0], out_[1], err_[1]}; }

void StreamRelay::release_server_ends() {
    close_end(in_[0]);
    close_end(out_[1]);
    close_end(err_[1]);
}

void StreamRelay::forward_input() {
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0 || !write_all(in_[1], std::string_view(buffer, static_cast<std::size_t>(n)))) {
        close_end(in_[1]);  // our input ended, or the server stopped reading
    }
}

int StreamRelay::pump_until_reply(int socket) {
    int reply = -1;
    bool replied = false;
    while (!replied || out_[0] >= 0 || err_[0] >= 0) {
        // poll skips negative descriptors and leaves their revents 0, so finished streams drop
        // out.
        pollfd watched[4] = {{replied ? -1 : socket, POLLIN, 0},
                             {out_[0], POLLIN, 0},
                             {err_[0], POLLIN, 0},
                             {in_[1] >= 0 ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(watched, 4, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (watched[0].revents != 0) {
            unsigned char status = 0;
            // The unsigned byte keeps a status of 200 as 200, so -1 can only mean that no byte
            // came.
            reply = ::recv(socket, &status, 1, 0) == 1 ? status : -1;
            replied = true;
            close_end(in_[1]);
        }
        if (watched[1].revents != 0) carry(out_[0], STDOUT_FILENO);
        if (watched[2].revents != 0) carry(err_[0], STDERR_FILENO);
        if (watched[3].revents != 0) forward_input();
    }
    return reply;
}

}  // namespace qavo
