/*
 * Sends commands to the mail server and keeps the state that decides when they leave. The
 * formatting functions build a command and pass it to send(), which gathers it in held_ while a
 * hold is open and otherwise writes it to the connection; after the first failed write the session
 * counts as stopped and nothing more is written.
 */
#include "pop3/pop3_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/decimal_text.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "mail/mail_server_link.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {


std::string_view unstuffed(std::string_view line) {
    return !line.empty() && line[0] == '.' ? line.substr(1) : line;
}

// connection.user must not be null; run_pop3_session tests it before it makes a session.
Pop3Session::Pop3Session(Connection& connection)
    : connection(connection), user(*connection.user), settings(settings_snapshot()) {}

std::int16_t Pop3Session::progress() const { return connection.progress_code.load(); }

void Pop3Session::set_progress(std::int16_t code) { connection.progress_code.store(code); }

int Pop3Session::option(UserOption which) const { return effective_option(settings, user, which); }

bool Pop3Session::uses_apop() const { return option(UserOption::apop_flag) != 0; }

void Pop3Session::send(std::string_view command) {
    if (holds_ != 0) {
        held_.append(command);
    } else if (!send_failed_ && !send_to_mail_server(connection, command)) {
        send_failed_ = true;
    }
}

void Pop3Session::hold_sends() {
    if (holds_ < kMaxHolds) {
        hold_starts_[holds_] = held_.size();
    }
    ++holds_;
}

void Pop3Session::release_sends() {
    if (holds_ == 0 || --holds_ != 0 || held_.empty()) {
        return;
    }
    std::string batch;
    // The swap empties held_ and holds_ is already 0, so this send writes the batch instead of
    // gathering it again.
    batch.swap(held_);
    send(batch);
}

void Pop3Session::drop_held_sends() {
    if (holds_ == 0) {
        return;
    }
    --holds_;
    // If the outer hold had gathered "DELE 1\r\n", 8 bytes, the inner one began at 8 and the text
    // is cut back to those 8.
    held_.resize(holds_ < kMaxHolds ? hold_starts_[holds_] : held_.size());
}

void Pop3Session::send_formatted(const char* format, ...) {
    char command[kLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(command, sizeof command, format, arguments);
    va_end(arguments);
    if (n > 0) {
        send(std::string_view(command, static_cast<std::size_t>(n) < sizeof command ? n : sizeof command - 1));
    }
}

void Pop3Session::send_numbered(std::string_view verb, std::int32_t number, std::string_view rest) {
    FixedText<64> command(verb);
    command.append(' ');
    append_decimal(command, number);
    command += rest;
    command += "\r\n";
    send(command.view());
}

void Pop3Session::quit() {
    set_progress(pop3_progress::quit);
    if (!quit_went_ahead_) {
        send("QUIT\r\n");
    }
}

// The progress code is left alone: the answers still to come must be read under the step that
// asked for them.
void Pop3Session::quit_ahead() {
    if (!quit_went_ahead_) {
        quit_went_ahead_ = true;
        send("QUIT\r\n");
    }
}

void Pop3Session::begin_page(int status) { begin_response(connection, status); }

bool Pop3Session::page_begun() const { return response_begun(connection); }

}  // namespace qavo
