// A small SMTP server on loopback for the session tests: it answers HELO,
// MAIL FROM, RCPT TO, DATA (taking the data up to the line "."), QUIT, and
// records every command and the data it received. It can be told to answer
// a command with lines of the test's own (a refusal, a reply of several
// lines), to greet with other lines, to say nothing at all, or to close the
// connection instead of answering.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "unit/support/loopback_server.h"

namespace qavo::test_support {

class FakeSmtpServer {
public:
    FakeSmtpServer() {
        loopback_.start([this](int client) { converse(client); });
    }
    ~FakeSmtpServer() {
        speak();  // a silent conversation under way ends
        loopback_.stop();
    }
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    const sockaddr_in& address() const { return loopback_.address(); }

    // --- behaviour (set before a session starts) ---------------------------
    std::string greeting = "220 fake.test ESMTP ready\r\n";
    // A command beginning with this text (say "RCPT TO: <x@y>" or "QUIT") is
    // answered with these bytes instead (whole lines with CR LF).
    std::map<std::string, std::string> answers;
    // The reply to the end of the data.
    std::string data_answer = "250 2.0.0 Ok: queued as 12345\r\n";
    // Instead of answering a command beginning with this text, the
    // connection is closed.
    std::string close_at;
    // Nothing is said at all (not even the greeting) until this is cleared.
    bool silent = false;

    void speak() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            silent = false;
        }
        changed_.notify_all();
    }

    // --- what was received ---------------------------------------------------
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    std::string data() {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    int sessions() const { return loopback_.sessions(); }
    bool session_ended() const { return loopback_.session_ended(); }

private:
    // The data up to the line ".", as sent (dot-stuffing kept).
    bool read_data(int socket, std::string& pending) {
        std::string line;
        while (LoopbackServer::read_line(socket, pending, line)) {
            if (line == ".") {
                return true;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            data_ += line + "\r\n";
        }
        return false;
    }

    std::string answer_for(const std::string& command) {
        for (const auto& [start, answer] : answers) {
            if (command.compare(0, start.size(), start) == 0) {
                return answer;
            }
        }
        if (command.rfind("DATA", 0) == 0) {
            return "354 End data with <CR><LF>.<CR><LF>\r\n";
        }
        if (command.rfind("QUIT", 0) == 0) {
            return "221 2.0.0 Bye\r\n";
        }
        return "250 2.1.0 Ok\r\n";
    }

    void converse(int socket) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !silent; });
        }
        if (!LoopbackServer::send_all(socket, greeting)) {
            return;
        }
        std::string pending, command;
        while (LoopbackServer::read_line(socket, pending, command)) {
            std::string answer;
            bool close_now = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(command);
                close_now = !close_at.empty() && command.compare(0, close_at.size(), close_at) == 0;
            }
            if (close_now) {
                return;
            }
            answer = answer_for(command);
            if (!LoopbackServer::send_all(socket, answer)) {
                return;
            }
            if (command.rfind("DATA", 0) == 0 && answer.rfind("354", 0) == 0) {
                if (!read_data(socket, pending)) {
                    return;
                }
                std::string closing;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    commands_.push_back(".");
                    closing = close_at == "." ? std::string() : data_answer;
                }
                if (closing.empty() || !LoopbackServer::send_all(socket, closing)) {
                    return;
                }
            }
            if (command.rfind("QUIT", 0) == 0) {
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::string data_;
    LoopbackServer loopback_;  // last: its thread starts when the rest is ready
};

}  // namespace qavo::test_support
