#include "smtp/smtp_session.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "common/local_seconds.h"
#include "config/server_settings.h"
#include "config/user_record.h"
#include "mime/mail_composer.h"
#include "http/connection.h"
#include "http/mail_workers.h"
#include "http/response_writer.h"
#include "mail/busy_flag.h"
#include "mail/mail_server_line_reader.h"
#include "mail/mail_server_link.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/error_pages.h"
#include "smtp/posted_mail.h"
#include "smtp/sent_mail_log.h"
#include "smtp/smtp_auth.h"
#include "smtp/smtp_commands.h"
#include "smtp/smtp_extensions.h"
#include "smtp/smtp_result_page.h"

namespace qavo {

namespace {

constexpr int kWaitMs = 10;

bool response_ended_from(const void* connection) {
    return response_ended(*static_cast<const Connection*>(connection));
}

// The time of last activity, now; the wall clock is read again only when
// the second has changed (a big attachment gives thousands of blocks).
class ActivityStamp {
public:
    explicit ActivityStamp(Connection& connection) : connection_(connection) {}
    void now() {
        std::time_t t = std::time(nullptr);
        if (t != seen_) {
            seen_ = t;
            stamp_ = local_seconds_now();
        }
        connection_.last_activity.store(stamp_);
    }

private:
    Connection& connection_;
    std::time_t seen_ = 0;
    LocalSeconds stamp_ = 0;
};

// The DATA text on its way to the server: collected and sent in pieces of
// 16 KB, so that the many small writes of the header encoder cost no
// system call each. Remembers a failed send.
class MailServerSink final : public ByteSink {
public:
    using ByteSink::write;
    explicit MailServerSink(Connection& connection) : connection_(connection) {}

    void write(const char* bytes, std::size_t length) override {
        while (length > 0 && !failed_) {
            std::size_t n = length < kSize - used_ ? length : kSize - used_;
            std::memcpy(buffer_ + used_, bytes, n);
            used_ += n;
            bytes += n;
            length -= n;
            if (used_ == kSize) {
                flush();
            }
        }
    }
    // Sends what is collected; false once a send has failed.
    bool flush() {
        if (used_ > 0 && !failed_) {
            failed_ = !send_to_mail_server(connection_, std::string_view(buffer_, used_));
        }
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kSize = 16384;
    Connection& connection_;
    char buffer_[kSize];
    std::size_t used_ = 0;
    bool failed_ = false;
};

class SmtpSession final : public ServerLineHandler {
public:
    SmtpSession(Connection& connection, const ServerSettings& settings)
        : connection_(connection),
          user_(*connection.user),
          settings_(settings),
          posted_(connection, settings_, mail_moment_now()),
          walk_(posted_.to(), posted_.cc(), posted_.bcc()),
          sink_(connection),
          activity_(connection) {}

    bool take_line(Connection& connection) override;

    // The status line and headers of the response, written once.
    void begin_page() { begin_response(connection_, kStatusPage); }
    void set_progress(int code) { connection_.progress_code.store(static_cast<std::int16_t>(code)); }
    int progress() const { return connection_.progress_code.load(); }

    // The conversation is over: QUIT answered, or the server gone.
    bool over() const { return ended_ || failed_; }
    // The conversation broke off: a send failed, the server closed the
    // connection, or the data could not be sent whole.
    void fail() { failed_ = true; }

    // TLS from the first byte (SMTPS). False, with the page written, when
    // it failed.
    bool secure_from_start();
    // The server said yes to STARTTLS: the worker sets up TLS before
    // anything else is read (bytes that came with the yes are dropped),
    // then EHLO again.
    bool tls_due() const { return tls_due_; }
    bool secure_after_starttls();

private:
    bool secure_link();
    void greet();
    void take_extensions_reply();
    void log_in();
    void answer_challenge(std::string_view line);
    void send_mail_from();
    void refuse_security(MailSecurityFailure failure, std::string_view words);
    bool wants_starttls() const {
        return settings_.smtp_security == SmtpSecurity::starttls && !mail_link_encrypted(connection_);
    }
    void answer_ok();
    void send_mail();
    void refuse(std::string_view line);
    void send(std::string_view text) {
        if (!failed_ && !send_to_mail_server(connection_, text)) {
            failed_ = true;
        }
    }
    void send_secret(std::string text) {
        send(text);
        wipe_secret(text);
    }
    AuthCredentials credentials() const { return {user_.pop3_user.view(), user_.password.view()}; }
    void log_mail();

    Connection& connection_;
    UserRecord& user_;
    ServerSettings settings_;
    PostedMail posted_;
    RecipientWalk walk_;
    MailServerSink sink_;
    ActivityStamp activity_;
    // Kept after the data has gone out: the log takes its header lines.
    std::optional<MailComposer> composer_;
    SmtpExtensions extensions_;
    AuthMechanism mechanism_ = AuthMechanism::none;
    int challenges_answered_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool tls_due_ = false;
};

// "250-..." and the like: a line of a reply that more lines follow. Only a
// reply's last line counts, so that a reply of several lines is one answer.
bool continues(const Connection& connection) {
    return connection.line_length >= 4 && connection.line[3] == '-';
}

bool SmtpSession::take_line(Connection& connection) {
    std::string_view line(connection.line, static_cast<std::size_t>(connection.line_length));
    if (progress() == smtp_progress::ehlo_sent) {
        extensions_.take_line(line);
    }
    if (continues(connection)) {
        return !over();
    }
    switch (classify_smtp_reply(connection.line)) {
    case SmtpReply::greeting:
        if (progress() == smtp_progress::greeting) {
            greet();
        } else if (progress() == smtp_progress::starttls_sent) {
            tls_due_ = true;
            return false;
        }
        break;
    case SmtpReply::ok:
        progress() == smtp_progress::ehlo_sent ? take_extensions_reply() : answer_ok();
        break;
    case SmtpReply::auth_challenge:
        answer_challenge(line);
        break;
    case SmtpReply::auth_accepted:
        if (progress() == smtp_progress::auth_sent) {
            send_mail_from();
        }
        break;
    case SmtpReply::send_data:
        if (progress() == smtp_progress::data_sent) {
            send_mail();
        }
        break;
    case SmtpReply::closing:
        ended_ = true;
        break;
    case SmtpReply::refusal:
        refuse(line);
        break;
    case SmtpReply::other:
        break;
    }
    return !over();
}

// EHLO when the server must be asked for STARTTLS or AUTH; else HELO as
// always, so a server that knows no EHLO still takes the mail.
void SmtpSession::greet() {
    begin_page();
    if (wants_starttls() || settings_.smtp_auth) {
        extensions_ = {};
        send(ehlo_command(settings_.smtp_server.view()).view());
        set_progress(smtp_progress::ehlo_sent);
    } else {
        send(helo_command(settings_.smtp_server.view()).view());
        set_progress(smtp_progress::helo_sent);
    }
}

void SmtpSession::take_extensions_reply() {
    if (wants_starttls()) {
        if (!extensions_.starttls) {
            refuse_security(MailSecurityFailure::tls_refused, {});
            return;
        }
        send(kStartTlsCommand);
        set_progress(smtp_progress::starttls_sent);
    } else if (settings_.smtp_auth) {
        log_in();
    } else {
        send_mail_from();
    }
}

// AUTH with the first mechanism offered; the password goes only over TLS
// unless the administrator allows it in the clear.
void SmtpSession::log_in() {
    mechanism_ = choose_auth_mechanism(extensions_);
    bool in_clear_refused = !mail_link_encrypted(connection_) && !settings_.smtp_auth_plaintext &&
                            mechanism_ != AuthMechanism::cram_md5;
    if (mechanism_ == AuthMechanism::none || in_clear_refused) {
        refuse_security(MailSecurityFailure::auth_refused, {});
        return;
    }
    challenges_answered_ = 0;
    set_progress(smtp_progress::auth_sent);
    send_secret(auth_command(mechanism_, credentials()));
}

void SmtpSession::answer_challenge(std::string_view line) {
    if (progress() != smtp_progress::auth_sent) {
        return;
    }
    std::string_view challenge = line.size() > 4 ? line.substr(4) : std::string_view();
    std::string answer = auth_answer(mechanism_, challenges_answered_++, challenge, credentials());
    if (answer.empty()) {
        answer = "*\r\n";  // a challenge the mechanism has no answer for: cancelled
    }
    send_secret(std::move(answer));
}

void SmtpSession::send_mail_from() {
    send(mail_from_command(user_.mail_address.view()).view());
    set_progress(smtp_progress::to_list);
}

// The page of a failure to secure the conversation or to log in, then QUIT.
void SmtpSession::refuse_security(MailSecurityFailure failure, std::string_view words) {
    begin_page();
    if (!response_ended(connection_)) {
        write_mail_security_error_page(connection_, failure, "SMTP", words);
    }
    send(kQuitCommand);
    set_progress(smtp_progress::quit_sent);
}

bool SmtpSession::secure_link() {
    TlsResult result = start_mail_tls(connection_, settings_.smtp_server.view(), settings_.tls_ca_file.view());
    if (result.failure == TlsFailure::none) {
        return true;
    }
    begin_page();
    if (!response_ended(connection_)) {
        write_tls_failure_page(connection_, result, "SMTP");
    }
    // Nothing more can be said on this connection; the page is complete.
    set_progress(smtp_progress::quit_sent);
    ended_ = true;
    return false;
}

bool SmtpSession::secure_from_start() {
    return settings_.smtp_security != SmtpSecurity::tls || secure_link();
}

bool SmtpSession::secure_after_starttls() {
    tls_due_ = false;
    if (!secure_link()) {
        return false;
    }
    // What the server said before TLS counts no more (RFC 3207).
    extensions_ = {};
    send(ehlo_command(settings_.smtp_server.view()).view());
    set_progress(smtp_progress::ehlo_sent);
    return true;
}

void SmtpSession::answer_ok() {
    switch (progress()) {
    case smtp_progress::helo_sent:
        send_mail_from();
        break;
    case smtp_progress::to_list:
    case smtp_progress::cc_list:
    case smtp_progress::bcc_list: {
        SmtpCommand command;
        int code = walk_.next(command);
        send(command.view());
        set_progress(code);
        break;
    }
    case smtp_progress::text_sent:
        send(kQuitCommand);
        set_progress(smtp_progress::quit_sent);
        log_mail();
        break;
    case smtp_progress::quit_sent:
        ended_ = true;
        break;
    default:
        break;
    }
}

// After "354": the message piece by piece. Between two pieces the time of
// last activity is renewed (a big attachment takes longer than the
// 30-second rule allows for one answer), the browser gets a blank after
// every 100 blocks of a file so that it keeps the connection, and the
// sending stops when the response has been ended from outside.
void SmtpSession::send_mail() {
    composer_.emplace(posted_.mail(), sink_);
    for (;;) {
        int done = composer_->next();
        activity_.now();
        if (composer_->keep_alive_due() && !response_ended(connection_)) {
            write_text(connection_, " ");
        }
        if (response_ended(connection_) || sink_.failed()) {
            failed_ = true;  // the rest of the data has nowhere to go
            return;
        }
        if (done == 1) {
            break;
        }
    }
    if (!sink_.flush()) {
        failed_ = true;
        return;
    }
    activity_.now();
    if (!response_ended(connection_)) {
        write_smtp_result_page(connection_, composer_->header_lines(), posted_.mail());
    }
    set_progress(smtp_progress::text_sent);
}

// A reply beginning with "4" or "5": the error page, then QUIT. A refused
// QUIT only ends the conversation: everything has been said.
void SmtpSession::refuse(std::string_view line) {
    if (progress() == smtp_progress::quit_sent) {
        ended_ = true;
        return;
    }
    if (progress() == smtp_progress::ehlo_sent || progress() == smtp_progress::starttls_sent) {
        bool for_tls = wants_starttls();
        refuse_security(for_tls ? MailSecurityFailure::tls_refused : MailSecurityFailure::auth_refused, line);
        return;
    }
    if (progress() == smtp_progress::auth_sent) {
        refuse_security(MailSecurityFailure::auth_refused, line);
        return;
    }
    begin_page();
    if (!response_ended(connection_)) {
        write_smtp_error_page(connection_, line);
    }
    send(kQuitCommand);
    set_progress(smtp_progress::quit_sent);
}

void SmtpSession::log_mail() {
    SentLogPaths paths;
    if (!composer_ || !sent_log_paths(settings_.log_folder.view(), user_.pop3_user.view(), paths)) {
        return;
    }
    // The trimming of the log may read through the quote buffer, which
    // holds the text: the entry is written before the buffer is used.
    SentLogDate date = append_sent_mail(paths, sent_log_entry(posted_.mail(), composer_->header_lines()),
                                        settings_.sent_log_kbytes, connection_.quote, kQuoteCapacity);
    connection_.date.assign(date.view());
}

void converse(SmtpSession& session, Connection& connection) {
    while (!session.over()) {
        if (response_ended(connection)) {
            return;
        }
        ServerRead read = read_server_lines(connection, kWaitMs, session);
        if (read == ServerRead::failed) {
            session.fail();
        } else if (read == ServerRead::stopped && session.tls_due()) {
            session.secure_after_starttls();
        }
    }
}

// The end of the response. A conversation that ended before QUIT was sent
// (the server went away or closed it, a send failed) says so on the page,
// as the 30-second rule would: the mail has not been sent, whatever the
// page showed before.
void finish_page(SmtpSession& session, Connection& connection) {
    if (response_ended(connection)) {
        return;
    }
    end_mail_text(connection);
    if (session.progress() != smtp_progress::quit_sent) {
        write_mail_server_error_page(connection, MailServerFailure::stalled, "SMTP");
    } else {
        send_frame_end(connection, kFramePre | kFrameBody | kFrameHtml);
    }
    finish_response(connection);
}

}  // namespace

void run_smtp_session(Connection& connection) {
    if (connection.user == nullptr ||
        !claim_busy_flag(*connection.user, response_ended_from, &connection)) {
        end_mail_connection(connection);
        return;
    }
    UserRecord& user = *connection.user;
    SmtpSession session(connection, settings_snapshot());
    connection.line_length = 0;
    connection.line[0] = '\0';
    session.set_progress(smtp_progress::greeting);
    // The page begins before the greeting, so that whatever ends the
    // conversation later (the 30-second rule too) adds to a response that
    // has its status line.
    if (!response_ended(connection)) {
        session.begin_page();
    }
    if (session.secure_from_start()) {
        converse(session, connection);
    }
    end_mail_connection(connection);
    release_busy_flag(user);
    finish_page(session, connection);
}

void lend_smtp_session(MailWorkers& workers) { workers.smtp = run_smtp_session; }

}  // namespace qavo
