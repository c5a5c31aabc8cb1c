// The POP3 conversation that serves every page showing mail: the mail list
// (request state 512), deleting and then listing (516), one message (513)
// and one message as a text file (528). It runs on the connection's worker
// thread, logs in with USER/PASS or APOP, sends STAT, LIST, TOP, RETR, DELE
// and QUIT, and hands each reply line to the mail list or the message view,
// which write the page while the lines arrive.
//
// The state machine has set the request state (and the message number or
// the delete list), created the mail socket and resolved the server address
// before the worker starts. The worker connects, claims the user's busy flag,
// removes the user's attachment files of the last message and talks to the
// server until QUIT is answered, the server goes away, or the response is
// ended from outside (the 30-second rule, the idle rule); in every case it
// releases the busy flag.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/effective_option.h"
#include "config/server_settings.h"
#include "mime/header_collector.h"
#include "mail/mail_server_line_reader.h"

namespace qavo {

struct Connection;
struct MailListEntry;
struct MailWorkers;
struct UserRecord;

// Steps of the dialogue (the connection's progress code).
namespace pop3_progress {
inline constexpr std::int16_t not_started = 0;
inline constexpr std::int16_t greeting = 1;         // then USER
inline constexpr std::int16_t user_sent = 2;        // then PASS
inline constexpr std::int16_t logged_in_for_list = 3;  // reply to PASS/APOP: then STAT
inline constexpr std::int16_t stat_or_login = 4;    // reply to STAT, or to PASS/APOP of other requests
inline constexpr std::int16_t listing_rebuilt = 5;  // reply to LIST; the cache is being rebuilt
inline constexpr std::int16_t top = 6;              // reply to TOP n 0 for the list
inline constexpr std::int16_t message = 7;          // reply to RETR (message view)
inline constexpr std::int16_t quit = 8;             // reply to QUIT
inline constexpr std::int16_t deleting = 9;         // reply to DELE
inline constexpr std::int16_t listing_kept = 10;    // reply to LIST; the cache is kept
inline constexpr std::int16_t apop_greeting = 11;   // then APOP
}  // namespace pop3_progress

// One conversation, living on the worker thread's stack; the mail list and
// the message view get it with every line.
class Pop3Session final : public ServerLineHandler {
public:
    explicit Pop3Session(Connection& connection);

    Connection& connection;
    UserRecord& user;
    // A copy of the settings taken when the session started.
    ServerSettings settings;
    // The collected headers of the reply being read (TOP or RETR).
    HeaderCollector headers;
    // The list-cache entry whose headers are being fetched.
    MailListEntry* list_cursor = nullptr;

    bool take_line(Connection& connection) override;

    std::int16_t progress() const;
    void set_progress(std::int16_t code);
    // The user's value of an option where users may change it, else the
    // administrator's fixed value.
    int option(UserOption which) const;

    // Sends a command. A send that fails ends the session as a closed
    // connection does.
    void send(std::string_view command);
    void send_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends QUIT; the session ends when it is answered.
    void quit();

    // The status line and headers of this response (kStatusPage, or
    // kStatusDownload for the text file), written only once.
    void begin_page(int status);
    bool page_begun() const;

    // True once the conversation is over (QUIT answered, a send failed).
    bool stopped() const { return ended_ || send_failed_; }

    // The effective `apop_flag`: log in with APOP.
    bool uses_apop() const;

private:
    void command_step(std::string_view line);
    void send_next_deletion();
    void request_message();
    void take_message_line(std::string_view line);

    bool ended_ = false;
    bool send_failed_ = false;
};

// The worker thread's entry.
void run_pop3_session(Connection& connection);

// Lends the POP3 conversation and the delete-link check to the state
// machine; the server's start-up calls it before the server threads run.
void lend_pop3_session(MailWorkers& workers);

// A line with POP3 dot-stuffing undone: a line beginning with "." loses
// that dot. (The line "." alone ends a multi-line reply and is not a line.)
std::string_view unstuffed(std::string_view line);

}  // namespace qavo
