#include "pop3/pop3_worker.h"

#include <cstring>

#include "common/local_seconds.h"
#include "text/japanese_text.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "http/page_batch.h"
#include "http/response_writer.h"
#include "mail/attachment_cleanup.h"
#include "mail/busy_flag.h"
#include "mail/mail_list_cache.h"
#include "mail/mail_server_link.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/error_pages.h"
#include "pop3/pop3_reply_step.h"
#include "pop3/pop3_session.h"
#include "pop3/stls_step.h"

namespace qavo {

namespace {

// A pass waits at most this long for the server (and is woken at once by
// its bytes); an answer within the first part of it counts as brisk.
constexpr int kPassWaitMs = 10;
constexpr int kBriskAnswerMs = 2;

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
    // Each field took its charset when it arrived: no second guess here.
    std::size_t length = convert_to_shift_jis(text, dump.size(), kShiftJisKind);
    write_text(session.connection, std::string_view(text, length));
}

void finish_session(Pop3Session& session, PageBatch& page) {
    Connection& connection = session.connection;
    end_mail_connection(connection);
    drop_unfinished_part_file(connection);  // before the busy flag lets a clean-up in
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
    finish_response(connection);
}

// TLS over the mail socket: from the first byte (POP3S), or after the
// server's yes to STLS. False, with the page written, when it failed.
bool secure_link(Pop3Session& session) {
    const ServerSettings& settings = session.settings;
    TlsResult result = start_mail_tls(session.connection, settings.pop3_server.view(), settings.tls_ca_file.view());
    if (result.failure != TlsFailure::none) {
        if (!response_ended(session.connection)) {
            write_tls_failure_page(session.connection, result, "POP3");
        }
        session.end();
        return false;
    }
    return true;
}

// After the yes to STLS: TLS, then the login inside it.
bool secure_after_stls(Pop3Session& session) {
    session.tls_begun();
    if (!secure_link(session)) {
        return false;
    }
    begin_pop3_login(session, session.greeting.view());
    return !session.stopped();
}

// The dialogue until it ends. What the page has so far is let go as soon
// as the server keeps the session waiting (and at the end), so a slow
// server never holds back what is written already.
void converse(Pop3Session& session, PageBatch& page) {
    Connection& connection = session.connection;
    Pop3ReplyStep reply_step(session);
    for (;;) {
        if (response_ended(connection)) {
            return;
        }
        ServerRead read = read_server_lines(connection, kBriskAnswerMs, reply_step);
        if (read == ServerRead::idle) {
            page.flush();
            read = read_server_lines(connection, kPassWaitMs - kBriskAnswerMs, reply_step);
        }
        if (read == ServerRead::stopped && session.tls_due()) {
            if (!secure_after_stls(session)) {
                return;
            }
            continue;
        }
        if (read == ServerRead::failed || read == ServerRead::stopped || session.stopped()) {
            return;
        }
    }
}

}  // namespace

void run_pop3_session(Connection& connection) {
    // The mail server is called only when the session's turn has come, so
    // the queued sessions of a user hold no connections there.
    UserRecord* user = connection.user;
    if (user != nullptr && !claim_busy_flag(*user, response_ended_from, &connection)) {
        end_mail_connection(connection);
        return;
    }
    if (user == nullptr || !connect_mail_server(connection)) {
        if (user != nullptr) {
            release_busy_flag(*user);
        }
        if (!response_ended(connection)) {
            connection.progress_code.store(kProgressConnectFailed);
            wake_page_thread();
        }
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
    if (session.settings.pop3_security != Pop3Security::tls || secure_link(session)) {
        converse(session, page);
    }
    finish_session(session, page);
}

void lend_pop3_session(MailWorkers& workers) {
    workers.pop3 = run_pop3_session;
    workers.listed_message_matches = listed_message_matches;
}

}  // namespace qavo
