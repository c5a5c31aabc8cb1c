// The part the fake mail servers share: a TCP server on a loopback port of
// its own that accepts one client at a time and hands it to the server's
// conversation, and the sending and line reading those conversations use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace qavo::test_support {

class LoopbackServer {
public:
    LoopbackServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 8);
        socklen_t length = sizeof address_;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~LoopbackServer() {
        stop();
        ::close(listen_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves every client accepted from now on with `converse` (which gets
    // the client's socket; the socket is closed when it returns).
    void start(std::function<void(int)> converse) {
        thread_ = std::thread([this, converse = std::move(converse)] { serve(converse); });
    }
    // Accepts no more clients and waits for the conversation under way.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        running_ = false;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
    }

    const sockaddr_in& address() const { return address_; }
    bool running() const { return running_.load(); }
    int sessions() const { return sessions_.load(); }
    // A conversation has ended (and its client socket been closed).
    bool session_ended() const { return ended_.load(); }

    static bool send_all(int socket, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one line (without CR LF) into `line`, keeping bytes received
    // past it in `pending`; false when the client left.
    static bool read_line(int socket, std::string& pending, std::string& line) {
        for (;;) {
            std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            char buffer[65536];
            ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Appends what has arrived on `socket` without waiting.
    static void take_waiting(int socket, std::string& pending) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    void serve(const std::function<void(int)>& converse) {
        while (running_) {
            int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            ++sessions_;
            converse(client);
            ::close(client);
            ended_ = true;
        }
    }

    int listen_ = -1;
    sockaddr_in address_{};
    std::atomic<bool> running_{true};
    std::atomic<int> sessions_{0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace qavo::test_support
