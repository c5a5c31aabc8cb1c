#include "server/request_dispatcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/local_seconds.h"
#include "platform/files.h"
#include "platform/socket_options.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/download_name.h"
#include "http/form_parser.h"
#include "http/login_guard.h"
#include "http/mail_workers.h"
#include "http/page_batch.h"
#include "http/response_writer.h"
#include "mail/busy_flag.h"
#include "mail/mail_server_link.h"
#include "mail/poppassd_client.h"
#include "page_kit/error_pages.h"
#include "pages/address_book_page.h"
#include "pages/address_error_page.h"
#include "pages/recipient_check.h"
#include "pages/remote_control_page.h"
#include "pages/sent_mail_pages.h"
#include "pages/settings_page.h"
#include "pages/top_page.h"
#include "pages/write_page.h"
#include "server/https_redirect.h"
#include "server/request_origin.h"
#include "server/static_files.h"
#include "server/web_login.h"

namespace qavo {

namespace {

constexpr std::uint16_t kPoppassdPort = 106;
constexpr std::size_t kPieceSize = 4096;

void finish(Connection& connection) { set_request_state(connection, request_state::finished); }

// A page written in one go leaves in as few sends as its size allows: each
// such writing is one PageBatch, which ends before the request state
// changes.

bool logged_in(const Connection& connection) {
    return connection.login_flag == 1 && connection.user != nullptr;
}

// --- mail-server starts -----------------------------------------------------

void close_mail_socket(Connection& connection) {
    if (connection.mail_socket >= 0) {
        ::close(connection.mail_socket);
        connection.mail_socket = -1;
    }
}

// Creates the mail socket and binds it to any local address. False when
// either fails; `bind_failed` tells which.
bool open_mail_socket(Connection& connection, bool& bind_failed) {
    bind_failed = false;
    connection.mail_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (connection.mail_socket < 0) {
        connection.mail_socket = -1;
        return false;
    }
    send_without_delay(connection.mail_socket);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(connection.mail_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) !=
        0) {
        bind_failed = true;
        close_mail_socket(connection);
        return false;
    }
    return true;
}

// The server address: a dotted IPv4 address, else the first IPv4 address the
// name resolves to.
bool resolve_server(Connection& connection, const char* name, std::uint16_t port) {
    sockaddr_in& address = connection.server_address;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, name, &address.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name[0] == '\0' || ::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// The mail server's name and port as the settings hold them now.
struct ServerName {
    char name[80];
    std::uint16_t port;
};

ServerName pop3_server_name() {
    ServerSettings& settings = configuration().settings;
    ServerName server{};
    std::snprintf(server.name, sizeof server.name, "%s", settings.pop3_server.c_str());
    server.port = settings.pop3_port;
    return server;
}

ServerName smtp_server_name() {
    ServerSettings& settings = configuration().settings;
    ServerName server{};
    std::snprintf(server.name, sizeof server.name, "%s", settings.smtp_server.c_str());
    server.port = settings.smtp_port;
    return server;
}

StartResult start_worker_or_not(Connection& connection, WorkerEntry entry) {
    if (entry == nullptr || !start_worker(connection, entry)) {
        close_mail_socket(connection);
        return StartResult::no_worker;
    }
    return StartResult::started;
}

// --- attachments and static files -------------------------------------------

// An attachment may be served when the request's own login bound the user
// whose attachment the URL names, and its name is a plain file name.
bool attachment_allowed(const Connection& connection) {
    if (!logged_in(connection) || connection.attachment_user != connection.user) {
        return false;
    }
    int slot = connection.message_number;
    if (slot < 0 || slot >= kAttachmentSlots) {
        return false;
    }
    std::string_view name = connection.user->attachment_file_names[slot].view();
    return !name.empty() && pop3_user_usable_as_file_name(name) &&
           pop3_user_usable_as_file_name(connection.user->pop3_user.view());
}

void begin_attachment(Connection& connection) {
    if (!attachment_allowed(connection)) {
        send_not_found_answer(connection);
        return;
    }
    UserRecord& user = *connection.user;
    connection.attachment_name.assign(user.attachment_file_names[connection.message_number].view());
    char path[300];
    std::snprintf(path, sizeof path, "temp\\%s\\%s", user.pop3_user.c_str(),
                  connection.attachment_name.c_str());
    connection.request_file_path.assign(std::string_view(path));
    set_request_state(connection, request_state::attachment_headers);
}

// Whether the user's attachment files and their names hold still: no mail
// conversation of the user runs (it may rename the slots and write a file
// of the same name into any slot).
bool attachment_files_settled(const UserRecord& user) {
    if (busy_flag_held(user)) {
        return false;
    }
    for (const auto& in_use : user.attachment_in_use) {
        if (in_use.load() != 0) {
            return false;
        }
    }
    return true;
}

void close_attachment(Connection& connection) {
    ::close(connection.open_file);
    connection.open_file = -1;
}

void open_attachment(Connection& connection) {
    const UserRecord& user = *connection.user;
    if (!attachment_files_settled(user)) {
        return;  // a mail conversation is at the files: wait
    }
    connection.open_file = ::open(to_os_path(connection.request_file_path.view()).c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (connection.open_file < 0) {
        // The file went with an earlier clean-up (a later message read, a
        // new session): nothing is sent yet, so the answer is a whole one.
        connection.open_file = -1;
        send_not_found_answer(connection);
        return;
    }
    if (!attachment_files_settled(user)) {
        // A session began between the look and the opening: the file opened
        // may be a new one, still short. Open it again after the session.
        close_attachment(connection);
        return;
    }
    // The name was taken while a session may have been renaming the slot: a
    // name that is no longer the slot's, or that named no file of its own
    // (the folder itself), is a file that went.
    struct stat status {};
    if (user.attachment_file_names[connection.message_number].view() != connection.attachment_name.view() ||
        ::fstat(connection.open_file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close_attachment(connection);
        send_not_found_answer(connection);
        return;
    }
    long long size = status.st_size;
    send_status_line(connection, "HTTP/1.0 200 OK\r\n");
    connection.output.send("Content-Type: application/octet-stream\r\n");
    connection.output.send(download_disposition_line(connection.attachment_name.view()));
    char line[64];
    std::snprintf(line, sizeof line, "Content-Length: %lld\r\n\r\n", size);
    connection.output.send(line);
    set_request_state(connection, request_state::attachment_sending);
}

// True when the browser's side of the socket is known to be gone.
bool browser_gone(const Connection& connection) {
    if (connection.browser_socket < 0) {
        return false;
    }
    pollfd check{connection.browser_socket, POLLOUT, 0};
    return ::poll(&check, 1, 0) == 1 && (check.revents & (POLLERR | POLLHUP)) != 0;
}

// Sends one piece of the open file. True when more is to come.
bool send_file_piece(Connection& connection) {
    char piece[kPieceSize];
    ssize_t n = ::read(connection.open_file, piece, sizeof piece);
    if (n > 0) {
        connection.output.send(piece, static_cast<std::size_t>(n));
    }
    if (n == static_cast<ssize_t>(sizeof piece) && !browser_gone(connection)) {
        return true;
    }
    ::close(connection.open_file);
    connection.open_file = -1;
    return false;
}

// After the download the file goes, unless it belongs to the message last
// shown (which may be downloaded again).
void settle_attachment_file(Connection& connection) {
    const UserRecord& user = *connection.user;
    int last = user.attachment_slot_counter;
    for (int i = 0; i < last && i < kAttachmentSlots; ++i) {
        if (user.attachment_file_names[i].view() == connection.attachment_name.view()) {
            return;
        }
    }
    remove_file(connection.request_file_path.view());
}

// --- the mail list ----------------------------------------------------------

// The POP3 conversation serves the state just set; when it is not available
// the request is not found.
void start_pop3_for(Connection& connection, std::int16_t state) {
    set_request_state(connection, state);
    if (start_pop3(connection) == StartResult::no_worker) {
        send_not_found_answer(connection);
    }
}

void dispatch_mail_list(Connection& connection) {
    UserRecord& user = *connection.user;
    std::int32_t number = connection.message_number;
    if (number < 0) {
        number = -number;
        connection.message_number = number;
        auto matches = mail_workers().listed_message_matches;
        bool honoured = user.current_message_number == number && matches != nullptr &&
                        matches(user, number, connection.delete_list.c_str());
        std::int16_t state = request_state::mail_list;
        if (honoured) {
            char list[16];
            std::snprintf(list, sizeof list, "%d,", static_cast<int>(number));
            connection.delete_list.assign(std::string_view(list));
            state = request_state::delete_then_list;
        }
        user.current_message_number = 0;
        start_pop3_for(connection, state);
    } else if (number > 0) {
        user.current_message_number = number;
        start_pop3_for(connection, request_state::one_message);
    } else if (!connection.delete_list.empty() &&
               connection.posted_list_time == user.list_time.load()) {
        // Ticked boxes count only for the list that was written last.
        start_pop3_for(connection, request_state::delete_then_list);
    } else {
        user.current_message_number = 0;
        start_pop3_for(connection, request_state::mail_list);
    }
}

// The sent-mail pages. Ticked boxes count only for the list that was
// written last; a delete link names its entry by number and date itself.
void dispatch_sent_mail(Connection& connection) {
    std::int32_t number = connection.message_number;
    bool ticked = !connection.delete_list.empty() &&
                  connection.posted_list_time == connection.user->list_time.load();
    if (number < 0 || ticked) {
        set_request_state(connection, request_state::delete_sent_then_list);
    } else {
        set_request_state(connection, number == 0 ? request_state::sent_list : request_state::one_sent_mail);
    }
}

// A post whose upload could not be written whole: no mail goes without
// its file, and no part of the file stays.
void send_storage_failure_page(Connection& connection) {
    drop_uploaded_files(connection);
    {
        PageBatch batch(connection);
        write_storage_failure_page(connection);
    }
    finish(connection);
}

// A posted write form: sent when its recipients pass the check, else shown
// again with the address error.
void dispatch_written_mail(Connection& connection) {
    if (connection.upload_failed != 0) {
        send_storage_failure_page(connection);
        return;
    }
    RecipientCheck check = check_recipients(connection.form_slots[posted_slot::to],
                                            connection.form_slots[posted_slot::cc],
                                            connection.form_slots[posted_slot::bcc]);
    if (check != RecipientCheck::passed) {
        set_request_state(connection, request_state::address_error);
        return;
    }
    set_request_state(connection, request_state::sending_mail);
    if (start_smtp(connection) == StartResult::no_worker) {
        send_not_found_answer(connection);
    }
}

void dispatch_protected(Connection& connection) {
    switch (connection.page_code) {
    case page_code::top_page:
        set_request_state(connection, request_state::top_page);
        break;
    case page_code::mail_list:
        dispatch_mail_list(connection);
        break;
    case page_code::message_text_file:
        connection.user->current_message_number = connection.message_number;
        start_pop3_for(connection, request_state::message_as_text);
        break;
    case page_code::write_mail:
        connection.user->current_message_number = 0;
        set_request_state(connection, request_state::write_page);
        break;
    case page_code::settings:
        connection.user->current_message_number = 0;
        set_request_state(connection, request_state::settings_form);
        break;
    case page_code::address_book:
        connection.user->current_message_number = 0;
        set_request_state(connection, request_state::address_book);
        break;
    case page_code::sent_mail:
        dispatch_sent_mail(connection);
        break;
    default:
        send_not_found_answer(connection);
        break;
    }
}

bool is_protected(std::int16_t code) {
    switch (code) {
    case page_code::top_page:
    case page_code::settings:
    case page_code::mail_list:
    case page_code::write_mail:
    case page_code::address_book:
    case page_code::sent_mail:
    case page_code::message_text_file:
        return true;
    default:
        return false;
    }
}

// --- the 30-second rule -----------------------------------------------------

MailServerFailure failure_of(std::int16_t progress) {
    if (progress >= 1 && progress <= 19) {
        return MailServerFailure::stalled;
    }
    return progress == kProgressNameUnknown ? MailServerFailure::name_unknown
                                            : MailServerFailure::no_connection;
}

void watch_mail_server(Connection& connection, std::int16_t state) {
    std::int16_t progress = connection.progress_code;
    if (local_seconds_now() <= connection.last_activity.load() + kMailServerPatienceSeconds &&
        progress < kProgressConnectFailed) {
        return;
    }
    write_mail_server_error_page(connection, failure_of(progress),
                                 state == request_state::sending_mail ? "SMTP" : "POP3");
    // The response is marked ended before the worker is woken: a worker
    // that found it still open would add its own page end after this one.
    finish(connection);
    // The worker may still wait on the socket: shutting it down ends the
    // wait; the record's removal closes it once the worker has ended.
    if (connection.mail_socket >= 0) {
        ::shutdown(connection.mail_socket, SHUT_RDWR);
    }
}

// --- the settings change ---------------------------------------------------

void take_settings_post(Connection& connection) {
    PostedSettingsStep step;
    {
        PageBatch batch(connection);
        step = take_posted_settings(connection);
    }
    switch (step) {
    case PostedSettingsStep::answered:
        finish(connection);
        break;
    case PostedSettingsStep::wait:
        break;  // the next walk tries again
    case PostedSettingsStep::pass_to_poppassd:
        // A start that fails leaves its reason in the progress code (no
        // connection, unless the name did not resolve) and no worker.
        connection.progress_code = poppassd_progress::no_connection;
        set_request_state(connection, request_state::waiting_for_poppassd);
        start_poppassd(connection);
        break;
    }
}

void settle_settings_after_poppassd(Connection& connection) {
    if (connection.worker_running.load()) {
        return;
    }
    if (connection.worker_thread.joinable()) {
        connection.worker_thread.join();
    }
    bool answered;
    {
        PageBatch batch(connection);
        answered = finish_settings_change(connection);
    }
    if (answered) {
        finish(connection);
    }
}

}  // namespace

void send_not_found_answer(Connection& connection) {
    {
        PageBatch batch(connection);
        write_not_found_answer(connection);
    }
    finish(connection);
}

namespace {

// The socket, bind and name steps that the POP3 and SMTP starts share;
// false, with the progress code of the failed step, when one fails.
bool prepare_mail_socket(Connection& connection, const ServerName& server) {
    connection.progress_code = 0;
    bool bind_failed = false;
    if (!open_mail_socket(connection, bind_failed)) {
        if (bind_failed) {
            connection.progress_code = kProgressConnectFailed;
        }
        return false;
    }
    if (!resolve_server(connection, server.name, server.port)) {
        connection.progress_code = kProgressNameUnknown;
        close_mail_socket(connection);
        return false;
    }
    return true;
}

}  // namespace

StartResult start_pop3(Connection& connection) {
    if (!prepare_mail_socket(connection, pop3_server_name())) {
        return StartResult::failed;
    }
    // The server's greeting is on its way while the worker thread starts;
    // not while another session of the user runs, as the worker then waits
    // for it first and a queue of waiting sessions must hold no connections
    // to the server.
    if (connection.user != nullptr && !busy_flag_held(*connection.user)) {
        begin_mail_connect(connection);
    }
    return start_worker_or_not(connection, mail_workers().pop3);
}

StartResult start_smtp(Connection& connection) {
    if (!prepare_mail_socket(connection, smtp_server_name())) {
        return StartResult::failed;
    }
    if (::connect(connection.mail_socket, reinterpret_cast<const sockaddr*>(&connection.server_address),
                  sizeof connection.server_address) != 0) {
        connection.progress_code = kProgressConnectFailed;
        close_mail_socket(connection);
        return StartResult::failed;
    }
    return start_worker_or_not(connection, mail_workers().smtp);
}

StartResult start_poppassd(Connection& connection) {
    return start_poppassd_at(connection, pop3_server_name().name);
}

StartResult start_poppassd_at(Connection& connection, const char* pop3_server) {
    bool bind_failed = false;
    if (!open_mail_socket(connection, bind_failed)) {
        return StartResult::failed;
    }
    if (!resolve_server(connection, pop3_server, kPoppassdPort)) {
        connection.progress_code = kProgressPoppassdNameUnknown;
        close_mail_socket(connection);
        return StartResult::failed;
    }
    return start_worker_or_not(connection, mail_workers().poppassd);
}

void dispatch_request(Connection& connection) {
    if (answer_with_https_redirect(connection)) {
        finish(connection);
        return;
    }
    std::int16_t code = connection.page_code;
    if (is_protected(code) || code == page_code::attachment) {
        if (code == page_code::attachment) {
            begin_attachment(connection);
        } else if (logged_in(connection)) {
            dispatch_protected(connection);
        } else if (code == page_code::top_page) {
            set_request_state(connection, request_state::top_page);
        } else {
            send_refusal_answer(connection);
        }
        return;
    }
    switch (code) {
    case page_code::logout:
        if (!logged_in(connection)) {
            send_not_found_answer(connection);
            return;
        }
        connection.user->login_check_value.store(0);
        set_request_state(connection, request_state::logout_page);
        return;
    case page_code::remote_control:
        set_request_state(connection, request_state::remote_form);
        return;
    case page_code::static_get:
    case page_code::static_head:
        // The header lines, then the file's state: the page thread sends a
        // GET's content; a HEAD is finished (its file is closed when the
        // record goes). Not gathered: the next state's thread may start
        // sending at once.
        send_static_file_headers(connection);
        return;
    case page_code::registration:
        if (registration_open()) {
            set_request_state(connection, request_state::registration_form);
        } else {
            send_not_found_answer(connection);
        }
        return;
    default:
        send_not_found_answer(connection);
        return;
    }
}

void dispatch_posted_request(Connection& connection) {
    // A form of this server posted by some other site's page is not ours to
    // act on (with browser authentication it would act in the user's name).
    if (posted_from_elsewhere(connection)) {
        send_not_found_answer(connection);
        return;
    }
    std::int16_t code = connection.page_code;
    if (code == page_code::mail_list || code == page_code::sent_mail) {
        if (!configuration().settings.browser_auth && connection.login_flag == 0) {
            login_from_form(connection);
        }
        dispatch_request(connection);
        return;
    }
    // Registration and remote control need no user login, but they take a
    // password or probe names: an address blocked for failed logins gets
    // the login error page for them too.
    bool without_login = code == page_code::registration || code == page_code::remote_control;
    bool blocked = without_login && login_blocked(connection);
    if (blocked) {
        report_login_failure(connection, "", login_failure::blocked);
    }
    if (without_login ? blocked : connection.login_flag != 1) {
        {
            PageBatch batch(connection);
            send_response_header(connection, kStatusPage);
            write_login_error_body(connection, false);
        }
        finish(connection);
        return;
    }
    if (code == page_code::remote_control) {
        set_request_state(connection, request_state::remote_posted);
        return;
    }
    if (code == page_code::write_mail && logged_in(connection)) {
        dispatch_written_mail(connection);
        return;
    }
    if (code == page_code::registration) {
        if (registration_open()) {
            set_request_state(connection, request_state::registration_posted);
        } else {
            send_not_found_answer(connection);
        }
        return;
    }
    if (code == page_code::settings && logged_in(connection)) {
        set_request_state(connection, request_state::settings_posted);
        return;
    }
    if (code == page_code::address_book && logged_in(connection)) {
        set_request_state(connection, request_state::address_book_posted);
        return;
    }
    // Every other post (a form this server has no action for) is answered
    // at once.
    send_not_found_answer(connection);
}

namespace {

// The pages the page thread writes in one step.
void write_page_of_state(Connection& connection, std::int16_t state) {
    PageBatch batch(connection);
    switch (state) {
    case request_state::top_page:
        write_top_page(connection);
        break;
    case request_state::logout_page:
        write_logout_page(connection);
        break;
    case request_state::write_page:
        write_write_page(connection);
        break;
    case request_state::remote_form:
        write_remote_control_form(connection);
        break;
    case request_state::address_error:
        write_address_error_page(connection);
        break;
    case request_state::sent_list:
        write_sent_mail_list(connection);
        break;
    case request_state::one_sent_mail:
        write_sent_mail_view(connection);
        break;
    case request_state::delete_sent_then_list:
        delete_sent_mail_then_list(connection);
        break;
    case request_state::settings_form:
        write_settings_form_page(connection);
        break;
    case request_state::address_book:
        write_address_book_page(connection);
        break;
    case request_state::address_book_posted:
        take_posted_address_book(connection);
        break;
    case request_state::registration_form:
        write_registration_form_page(connection);
        break;
    case request_state::registration_posted:
        take_posted_registration(connection);
        break;
    default:
        write_remote_control_result(connection);
        break;
    }
}

}  // namespace

void run_page_step(Connection& connection) {
    std::int16_t state = get_request_state(connection);
    switch (state) {
    case request_state::top_page:
    case request_state::logout_page:
    case request_state::remote_form:
    case request_state::remote_posted:
    case request_state::write_page:
    case request_state::address_error:
    case request_state::sent_list:
    case request_state::one_sent_mail:
    case request_state::delete_sent_then_list:
    case request_state::settings_form:
    case request_state::address_book:
    case request_state::address_book_posted:
    case request_state::registration_form:
    case request_state::registration_posted:
        write_page_of_state(connection, state);
        finish(connection);
        break;
    case request_state::settings_posted:
        take_settings_post(connection);
        break;
    case request_state::waiting_for_poppassd:
        settle_settings_after_poppassd(connection);
        break;
    case request_state::mail_list:
    case request_state::one_message:
    case request_state::sending_mail:
    case request_state::delete_then_list:
        watch_mail_server(connection, state);
        break;
    case request_state::attachment_headers:
        open_attachment(connection);
        break;
    case request_state::attachment_sending:
        if (!send_file_piece(connection)) {
            settle_attachment_file(connection);
            finish(connection);
        } else {
            wake_page_thread();  // the next piece is ready: no pause between walks
        }
        break;
    case request_state::static_file_sending:
        if (!send_file_piece(connection)) {
            finish(connection);
        } else {
            wake_page_thread();
        }
        break;
    default:
        break;
    }
}

}  // namespace qavo
