#include "mail/poppassd_client.h"

#include <cstdio>

#include "platform/global_lock.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "mail/mail_server_line_reader.h"
#include "mail/mail_server_link.h"

namespace qavo {

namespace {

// The settings form's slots that hold the three values.
constexpr int kPop3UserSlot = 0;     // user_id
constexpr int kOldPasswordSlot = 1;  // user_pass0
constexpr int kNewPasswordSlot = 2;  // user_pass1

// A silent server is waited for in passes of this length.
constexpr int kWaitMilliseconds = 1000;

// Writes "VERB VALUE\r\n" (or "VERB\r\n" without a value); returns its length.
std::size_t put_command(char* command, std::size_t capacity, const char* verb,
                        const std::string_view* value = nullptr) {
    int n = value != nullptr ? std::snprintf(command, capacity, "%s %.*s\r\n", verb,
                                             static_cast<int>(value->size()), value->data())
                             : std::snprintf(command, capacity, "%s\r\n", verb);
    if (n < 0) {
        return 0;
    }
    return static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

// The words of a refusal: the line from its fifth byte on ("500 " is the
// code), leading blanks skipped.
void keep_refusal(std::string_view line, PoppassdReply& reply) {
    std::string_view words = line.size() > 4 ? line.substr(4) : std::string_view();
    while (!words.empty() && (words.front() == ' ' || words.front() == '\t')) {
        words.remove_prefix(1);
    }
    if (words.empty()) {
        reply.clear();
    } else {
        reply.assign(words);
    }
}

// Answers each reply line of the server with the next command.
class PoppassdLines final : public ServerLineHandler {
public:
    explicit PoppassdLines(const PoppassdLogin& login) : login_(login) {}

    bool take_line(Connection& connection) override {
        std::int16_t progress = connection.progress_code.load();
        std::size_t length =
            poppassd_step(progress, std::string_view(connection.line, static_cast<std::size_t>(connection.line_length)),
                          login_, connection.command, sizeof connection.command, reply_);
        connection.progress_code.store(progress);
        return length == 0 || send_to_mail_server(connection, std::string_view(connection.command, length));
    }

    const PoppassdReply& reply() const { return reply_; }

private:
    PoppassdLogin login_;
    PoppassdReply reply_;
};

}  // namespace

std::size_t poppassd_step(std::int16_t& progress, std::string_view line, const PoppassdLogin& login,
                          char* command, std::size_t capacity, PoppassdReply& reply) {
    if (capacity == 0 || progress == poppassd_progress::done || progress == poppassd_progress::refused) {
        return 0;
    }
    if (line.substr(0, 3) != "200") {
        keep_refusal(line, reply);
        progress = poppassd_progress::refused;
        return put_command(command, capacity, "QUIT");
    }
    switch (progress) {
    case poppassd_progress::greeting:
        progress = poppassd_progress::user_sent;
        return put_command(command, capacity, "user", &login.pop3_user);
    case poppassd_progress::user_sent:
        progress = poppassd_progress::password_sent;
        return put_command(command, capacity, "pass", &login.old_password);
    case poppassd_progress::password_sent:
        progress = poppassd_progress::new_password_sent;
        return put_command(command, capacity, "newpass", &login.new_password);
    case poppassd_progress::new_password_sent:
        progress = poppassd_progress::done;
        return put_command(command, capacity, "QUIT");
    default:
        return 0;
    }
}

void run_poppassd_worker(Connection& connection) {
    connection.progress_code.store(poppassd_progress::no_connection);
    if (!connect_mail_server(connection)) {
        end_mail_connection(connection);
        return;
    }
    connection.progress_code.store(poppassd_progress::greeting);
    connection.line_length = 0;
    PoppassdLogin login{connection.form_slots[kPop3UserSlot], connection.form_slots[kOldPasswordSlot],
                        connection.form_slots[kNewPasswordSlot]};
    PoppassdLines lines(login);
    // No time-out of its own: the exchange ends when the server closes the
    // connection (after QUIT), or when the idle rule shuts the socket.
    for (;;) {
        ServerRead read = read_server_lines(connection, kWaitMilliseconds, lines);
        if (read == ServerRead::failed || read == ServerRead::stopped) {
            break;
        }
    }
    end_mail_connection(connection);
    if (connection.progress_code.load() == poppassd_progress::refused && connection.user != nullptr) {
        GlobalLockGuard guard(global_lock());
        connection.user->poppassd_reply = lines.reply().view();
    }
}

void lend_poppassd_worker(MailWorkers& workers) { workers.poppassd = run_poppassd_worker; }

}  // namespace qavo
