// A small POP3 server on loopback for the session tests: one mailbox, USER/
// PASS and APOP, CAPA (when given capabilities), STAT, LIST, TOP, RETR,
// DELE (carried out at QUIT), RSET, QUIT.
// It records every command it receives and can be told to refuse a
// command, to close the connection in the middle of a reply, to say nothing
// at all, or to answer with bytes of the test's own.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "unit/support/loopback_server.h"

namespace qavo::test_support {

class FakePop3Server {
public:
    FakePop3Server() {
        loopback_.start([this](int client) { converse(client); });
    }
    ~FakePop3Server() { loopback_.stop(); }
    FakePop3Server(const FakePop3Server&) = delete;
    FakePop3Server& operator=(const FakePop3Server&) = delete;

    const sockaddr_in& address() const { return loopback_.address(); }

    // --- the mailbox and the account (set before a session starts) -------
    std::string user = "taro";
    std::string password = "secret";
    std::string greeting = "+OK fake POP3 ready <1896.697170952@fake.test>";
    std::vector<std::string> messages;  // raw messages, lines ended by CR LF

    // `headers` without the line end of the last one.
    void add_message(const std::string& headers, const std::string& body = "text\r\n") {
        std::lock_guard<std::mutex> lock(mutex_);
        messages.push_back(headers + "\r\n\r\n" + body);
    }
    // "Subject: ...", "Date: ...", "From: ...", "Message-Id: <m<id>@example.test>"
    // and the header lines of `extra`.
    void add_simple(int id, const std::string& subject, const std::string& extra = "") {
        char headers[512];
        std::snprintf(headers, sizeof headers,
                      "Subject: %s\r\nDate: Tue, 5 Mar 2002 10:20:%02d +0900\r\nFrom: sender%d@example.test\r\n"
                      "Message-Id: <m%d@example.test>",
                      subject.c_str(), id % 60, id, id);
        add_message(extra.empty() ? headers : headers + ("\r\n" + extra));
    }
    std::size_t message_count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages.size();
    }

    // --- misbehaviour -------------------------------------------------------
    // A command beginning with this word is answered with this line.
    std::map<std::string, std::string> refusals;
    // Between sessions, while commands a session sent ahead may still be
    // answered by the server's thread (which reads the refusals).
    void clear_refusals() {
        std::lock_guard<std::mutex> lock(mutex_);
        refusals.clear();
    }
    // After the status line and this many lines of a RETR reply, the
    // connection is closed (-1: never).
    int close_in_retr_after = -1;
    // The connection is closed right after the greeting.
    bool close_after_greeting = false;
    // The lines of the answer to CAPA (empty: CAPA is refused as unknown).
    std::vector<std::string> capabilities;
    // Before answering a LIST, TOP or DELE, wait this long for what the
    // client sends meanwhile (so that pipelined commands are seen waiting).
    int pause_before_answer_ms = 0;
    // LIST leaves this message out (0: none), though STAT counts it.
    int left_out_of_list = 0;
    // LIST names the messages last first.
    bool list_reversed = false;
    // While true, QUIT is not answered yet.
    std::atomic<bool> quit_answer_held{false};
    // The connection is accepted and nothing is said on it (not even the
    // greeting) until the client leaves.
    bool silent = false;

    // --- what was received ---------------------------------------------------
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // The most commands that had arrived complete while an earlier one was
    // still unanswered: 0 for a client that waits for every answer.
    int most_commands_waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return most_waiting_;
    }
    // How many commands had arrived behind the first one that is `command`
    // when it was answered (-1: it never came).
    int waiting_behind(const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto at = std::find(commands_.begin(), commands_.end(), command);
        return at == commands_.end() ? -1 : waiting_behind_[static_cast<std::size_t>(at - commands_.begin())];
    }
    int count_of(const std::string& word) {
        int n = 0;
        for (const std::string& c : commands()) {
            n += c.compare(0, word.size(), word) == 0 ? 1 : 0;
        }
        return n;
    }
    void forget_commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.clear();
        waiting_behind_.clear();
    }
    int sessions() const { return loopback_.sessions(); }

private:
    static std::string stuffed(const std::string& text, int max_lines = -1) {
        std::string out;
        std::size_t at = 0;
        int lines = 0;
        while (at < text.size() && (max_lines < 0 || lines < max_lines)) {
            std::size_t end = text.find("\r\n", at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!line.empty() && line[0] == '.') {
                out += '.';
            }
            out += line + "\r\n";
            ++lines;
            if (end == std::string::npos) {
                break;
            }
            at = end + 2;
        }
        return out;
    }

    std::string apop_digest() const {
        std::string greeting_text = greeting;
        std::size_t open = greeting_text.find('<', 3);
        std::string stamp = open == std::string::npos ? "" : greeting_text.substr(open);
        char hex[33];
        md5_hex(md5(stamp + password), hex);
        return hex;
    }

    std::string reply_to(const std::string& command, std::vector<bool>& deleted, bool& logged_in, int socket,
                         bool& close_now) {
        auto number_of = [](const std::string& c, std::size_t from) { return std::atoi(c.c_str() + from); };
        auto valid = [&](int n) {
            return n >= 1 && n <= static_cast<int>(messages.size()) && !deleted[static_cast<std::size_t>(n - 1)];
        };
        for (const auto& [word, answer] : refusals) {
            if (command.compare(0, word.size(), word) == 0) {
                return answer + "\r\n";
            }
        }
        if (command.rfind("USER ", 0) == 0) {
            return "+OK\r\n";
        }
        if (command.rfind("PASS ", 0) == 0) {
            logged_in = command.substr(5) == password;
            return logged_in ? "+OK Logged in.\r\n" : "-ERR [AUTH] Authentication failed.\r\n";
        }
        if (command.rfind("APOP ", 0) == 0) {
            logged_in = command == "APOP " + user + " " + apop_digest();
            return logged_in ? "+OK Logged in.\r\n" : "-ERR [AUTH] Authentication failed.\r\n";
        }
        if (command == "QUIT") {
            for (std::size_t i = deleted.size(); i-- > 0;) {
                if (deleted[i]) {
                    messages.erase(messages.begin() + static_cast<long>(i));
                }
            }
            close_now = true;
            return "+OK Logging out.\r\n";
        }
        if (!logged_in) {
            return "-ERR Unknown command.\r\n";
        }
        if (command == "CAPA" && !capabilities.empty()) {
            std::string reply = "+OK\r\n";
            for (const std::string& line : capabilities) {
                reply += line + "\r\n";
            }
            return reply + ".\r\n";
        }
        if (command == "STAT") {
            std::size_t count = 0, octets = 0;
            for (std::size_t i = 0; i < messages.size(); ++i) {
                if (!deleted[i]) {
                    ++count;
                    octets += messages[i].size();
                }
            }
            return "+OK " + std::to_string(count) + " " + std::to_string(octets) + "\r\n";
        }
        if (command == "LIST") {
            std::string lines;
            for (std::size_t i = 0; i < messages.size(); ++i) {
                if (!deleted[i] && static_cast<int>(i + 1) != left_out_of_list) {
                    std::string line = std::to_string(i + 1) + " " + std::to_string(messages[i].size()) + "\r\n";
                    lines = list_reversed ? line + lines : lines + line;
                }
            }
            return "+OK scan listing follows\r\n" + lines + ".\r\n";
        }
        if (command.rfind("TOP ", 0) == 0) {
            int n = number_of(command, 4);
            if (!valid(n)) {
                return "-ERR There's no message " + std::to_string(n) + ".\r\n";
            }
            const std::string& raw = messages[static_cast<std::size_t>(n - 1)];
            std::size_t end = raw.find("\r\n\r\n");
            return "+OK\r\n" + stuffed(raw.substr(0, end + 2)) + "\r\n.\r\n";
        }
        if (command.rfind("RETR ", 0) == 0) {
            int n = number_of(command, 5);
            if (!valid(n)) {
                return "-ERR There's no message " + std::to_string(n) + ".\r\n";
            }
            const std::string& raw = messages[static_cast<std::size_t>(n - 1)];
            if (close_in_retr_after >= 0) {
                LoopbackServer::send_all(socket, "+OK " + std::to_string(raw.size()) + " octets\r\n" +
                                     stuffed(raw, close_in_retr_after));
                close_now = true;
                return "";
            }
            return "+OK " + std::to_string(raw.size()) + " octets\r\n" + stuffed(raw) + ".\r\n";
        }
        if (command == "RSET") {
            deleted.assign(deleted.size(), false);
            return "+OK\r\n";
        }
        if (command.rfind("DELE ", 0) == 0) {
            int n = number_of(command, 5);
            if (!valid(n)) {
                return "-ERR Message is already deleted.\r\n";
            }
            deleted[static_cast<std::size_t>(n - 1)] = true;
            return "+OK Marked to be deleted.\r\n";
        }
        return "-ERR Unknown command.\r\n";
    }

    void converse(int socket) {
        if (silent) {
            char byte;
            while (::recv(socket, &byte, 1, 0) > 0) {
            }
            return;
        }
        if (!LoopbackServer::send_all(socket, greeting + "\r\n") || close_after_greeting) {
            return;
        }
        std::string pending, command;
        bool logged_in = false;
        std::vector<bool> deleted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deleted.assign(messages.size(), false);
        }
        while (LoopbackServer::read_line(socket, pending, command)) {
            bool close_now = false;
            std::string reply;
            if (pause_before_answer_ms > 0 &&
                (command == "LIST" || command.rfind("TOP ", 0) == 0 || command.rfind("DELE ", 0) == 0)) {
                ::usleep(static_cast<useconds_t>(pause_before_answer_ms) * 1000);
                LoopbackServer::take_waiting(socket, pending);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                int waiting = 0;
                for (std::size_t at = pending.find("\r\n"); at != std::string::npos; at = pending.find("\r\n", at + 2)) {
                    ++waiting;
                }
                most_waiting_ = std::max(most_waiting_, waiting);
                commands_.push_back(command);
                waiting_behind_.push_back(waiting);
                reply = reply_to(command, deleted, logged_in, socket, close_now);
            }
            while (command == "QUIT" && quit_answer_held.load()) {
                ::usleep(1000);
            }
            if (!LoopbackServer::send_all(socket, reply) || close_now) {
                return;
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::vector<int> waiting_behind_;  // one per command
    int most_waiting_ = 0;
    LoopbackServer loopback_;  // last: its thread starts when the rest is ready
};

}  // namespace qavo::test_support
