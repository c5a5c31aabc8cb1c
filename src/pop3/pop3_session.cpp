#include "pop3/pop3_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/local_seconds.h"
#include "common/text.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/page_batch.h"
#include "http/mail_workers.h"
#include "http/response_writer.h"
#include "pop3/apop_command.h"
#include "mail/attachment_cleanup.h"
#include "mail/busy_flag.h"
#include "text/japanese_text.h"
#include "mail/mail_list_cache.h"
#include "pop3/mail_list_page.h"
#include "mail/mail_server_link.h"
#include "pop3/message_reader.h"
#include "pop3/pop3_error_page.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/error_pages.h"

namespace qavo {

namespace {

// A pass waits at most this long for the server (and is woken at once by
// its bytes); an answer within the first part of it counts as brisk.
constexpr int kPassWaitMs = 10;
constexpr int kBriskAnswerMs = 2;
// A message number in a delete list: at most nine digits.
constexpr std::size_t kMaxNumberDigits = 9;

bool begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

bool is_reply_end(std::string_view line) { return line == "."; }

bool all_digits(const char* text) {
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (text[n] < '0' || text[n] > '9') {
            return false;
        }
    }
    return n > 0 && n <= kMaxNumberDigits;
}

bool response_ended_from(const void* connection) {
    return response_ended(*static_cast<const Connection*>(connection));
}

// The connection as a new message finds it: nothing of an earlier one is
// left in the texts and decoders that the mail list and the message view
// fill.
void reset_for_new_message(Pop3Session& session) {
    Connection& connection = session.connection;
    connection.line_length = 0;
    connection.line[0] = '\0';
    connection.last_activity.store(local_seconds_now());
    connection.mime_kind = 0;
    connection.part_header_flag = 0;
    connection.transfer_decoding = 0;
    connection.open_file = -1;
    connection.header_length = 0;
    connection.subject.clear();
    connection.date.clear();
    connection.from.clear();
    connection.reply_to.clear();
    connection.message_id.clear();
    connection.references.clear();
    connection.in_reply_to.clear();
    connection.quote[0] = '\0';
    connection.posted_text_length = 0;
    connection.upload_counter = 0;
    session.headers.reset();
}

// The collected headers of a text-file download, in Shift_JIS.
void write_collected_headers(Pop3Session& session) {
    session.headers.finish();
    std::string_view dump = session.headers.dump();
    char text[HeaderCollector::kDumpCapacity];
    std::memcpy(text, dump.data(), dump.size());
    std::size_t length = convert_to_shift_jis(text, dump.size(), kGuessKind);
    write_text(session.connection, std::string_view(text, length));
}

void finish_session(Pop3Session& session, PageBatch& page) {
    Connection& connection = session.connection;
    end_mail_connection(connection);
    release_busy_flag(session.user);
    if (response_ended(connection)) {
        return;
    }
    end_mail_text(connection);
    if (!session.page_begun()) {
        // The server went away during the login, or said nothing that makes
        // a page: the error page of a failed exchange begins the response.
        write_mail_server_error_page(connection, MailServerFailure::stalled, "POP3");
    } else if (get_request_state(connection) != request_state::message_as_text) {
        send_frame_end(connection, kFramePre | kFrameBody | kFrameHtml);
    } else if (session.option(UserOption::header_flag) != 0) {
        write_collected_headers(session);
    }
    page.end();
    set_request_state(connection, request_state::finished);
}

// The dialogue until it ends. What the page has so far is let go as soon
// as the server keeps the session waiting (and at the end), so a slow
// server never holds back what is written already.
void converse(Pop3Session& session, PageBatch& page) {
    Connection& connection = session.connection;
    for (;;) {
        if (response_ended(connection)) {
            return;
        }
        ServerRead read = read_server_lines(connection, kBriskAnswerMs, session);
        if (read == ServerRead::idle) {
            page.flush();
            read = read_server_lines(connection, kPassWaitMs - kBriskAnswerMs, session);
        }
        if (read == ServerRead::failed || read == ServerRead::stopped || session.stopped()) {
            return;
        }
    }
}

}  // namespace

std::string_view unstuffed(std::string_view line) {
    return !line.empty() && line[0] == '.' ? line.substr(1) : line;
}

Pop3Session::Pop3Session(Connection& connection)
    : connection(connection), user(*connection.user), settings(settings_snapshot()) {}

std::int16_t Pop3Session::progress() const { return connection.progress_code.load(); }

void Pop3Session::set_progress(std::int16_t code) { connection.progress_code.store(code); }

int Pop3Session::option(UserOption which) const { return effective_option(settings, user, which); }

bool Pop3Session::uses_apop() const { return option(UserOption::apop_flag) != 0; }

void Pop3Session::send(std::string_view command) {
    if (!send_failed_ && !send_to_mail_server(connection, command)) {
        send_failed_ = true;
    }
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

void Pop3Session::quit() {
    set_progress(pop3_progress::quit);
    send("QUIT\r\n");
}

void Pop3Session::begin_page(int status) { begin_response(connection, status); }

bool Pop3Session::page_begun() const { return response_begun(connection); }

bool Pop3Session::take_line(Connection&) {
    std::string_view line(connection.line, static_cast<std::size_t>(connection.line_length));
    std::int16_t code = progress();
    bool in_message_body = code == pop3_progress::message && connection.reading_headers == 0;
    if (begins(line, "-ERR") && !in_message_body) {
        if (code == pop3_progress::quit) {
            ended_ = true;  // a refused QUIT: the page is already complete
        } else {
            write_pop3_error_page(*this, line);
        }
    } else if (code == pop3_progress::message) {
        take_message_line(line);
    } else if (begins(line, "+OK")) {
        if (code == pop3_progress::quit) {
            ended_ = true;
        } else {
            command_step(line);
        }
    } else if (code == pop3_progress::listing_rebuilt || code == pop3_progress::listing_kept) {
        is_reply_end(line) ? end_listing(*this) : take_listing_line(*this, unstuffed(line));
    } else if (code == pop3_progress::top) {
        is_reply_end(line) ? end_top_reply(*this) : take_top_header_line(*this, unstuffed(line));
    }
    return !stopped();
}

void Pop3Session::command_step(std::string_view line) {
    switch (progress()) {
    case pop3_progress::greeting:
        set_progress(pop3_progress::user_sent);
        send_formatted("USER %.*s\r\n", static_cast<int>(command_argument(user.pop3_user.view()).size()),
                       user.pop3_user.c_str());
        break;
    case pop3_progress::apop_greeting:
        set_progress(get_request_state(connection) == request_state::mail_list ? pop3_progress::logged_in_for_list
                                                                               : pop3_progress::stat_or_login);
        send(apop_command(line, user.pop3_user.view(), user.password.view()).view());
        break;
    case pop3_progress::user_sent:
        set_progress(get_request_state(connection) == request_state::mail_list ? pop3_progress::logged_in_for_list
                                                                               : pop3_progress::stat_or_login);
        send_formatted("PASS %.*s\r\n", static_cast<int>(command_argument(user.password.view()).size()),
                       user.password.c_str());
        break;
    case pop3_progress::logged_in_for_list:
        set_progress(pop3_progress::stat_or_login);
        send("STAT\r\n");
        break;
    case pop3_progress::stat_or_login:
        switch (get_request_state(connection)) {
        case request_state::delete_then_list:
            set_request_state(connection, request_state::mail_list);
            set_progress(pop3_progress::deleting);
            connection.delete_cursor = connection.delete_list.c_str();
            send_next_deletion();
            break;
        case request_state::mail_list:
            take_stat_reply(*this, line);
            break;
        default:
            request_message();
            break;
        }
        break;
    case pop3_progress::deleting:
        send_next_deletion();
        break;
    default:
        break;  // the status lines of LIST and TOP replies
    }
}

void Pop3Session::send_next_deletion() {
    char number[kLineCapacity + 1];
    while (next_token(connection.delete_cursor, number, kLineCapacity, ", ")) {
        // Only a message number goes into a command, whatever was posted.
        if (!all_digits(number)) {
            continue;
        }
        remove_list_entry(user, static_cast<std::int32_t>(read_decimal(number)));
        ++connection.deletions;
        send_formatted("DELE %s\r\n", number);
        return;
    }
    set_progress(pop3_progress::stat_or_login);
    send("STAT\r\n");
}

void Pop3Session::request_message() {
    if (get_request_state(connection) != request_state::message_as_text) {
        begin_page(kStatusPage);
    }
    connection.reading_headers = 1;
    set_progress(pop3_progress::message);
    connection.header_length = 0;
    send_formatted("RETR %d\r\n", static_cast<int>(connection.message_number));
}

void Pop3Session::take_message_line(std::string_view line) {
    const MessageReader& reader = message_reader();
    bool in_headers = connection.reading_headers != 0;
    if (in_headers && begins(line, "+OK")) {
        return;  // the status line
    }
    if (is_reply_end(line)) {
        if (reader.reply_end != nullptr) {
            reader.reply_end(*this);
        } else {
            quit();
        }
        return;
    }
    auto handler = in_headers ? reader.header_line : reader.body_line;
    if (handler != nullptr) {
        handler(*this, unstuffed(line));
    }
}

MessageReader& message_reader() {
    static MessageReader reader;
    return reader;
}

void run_pop3_session(Connection& connection) {
    if (connection.user == nullptr || !connect_mail_server(connection)) {
        if (!response_ended(connection)) {
            connection.progress_code.store(kProgressConnectFailed);
            wake_page_thread();
        }
        end_mail_connection(connection);
        return;
    }
    if (!claim_busy_flag(*connection.user, response_ended_from, &connection)) {
        end_mail_connection(connection);
        return;
    }
    Pop3Session session(connection);
    PageBatch page(connection);
    clean_up_attachments(session.user);
    session.user.reply_message_id.clear();
    session.user.reply_references.clear();
    reset_for_new_message(session);
    session.set_progress(session.uses_apop() ? pop3_progress::apop_greeting : pop3_progress::greeting);
    converse(session, page);
    finish_session(session, page);
}

void lend_pop3_session(MailWorkers& workers) {
    workers.pop3 = run_pop3_session;
    workers.listed_message_matches = listed_message_matches;
}

}  // namespace qavo
