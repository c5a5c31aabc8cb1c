// The state of one POP3 conversation and its sends: the progress code of
// the dialogue, the settings and headers it works with, and the commands it
// sends. The mail list, the message view and the error page get the session
// with every reply line and send their next commands through it; the reply
// step (pop3/pop3_reply_step.h) decides where a line goes, and the worker
// (pop3/pop3_worker.h) runs the conversation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fixed_text.h"
#include "config/effective_option.h"
#include "config/server_settings.h"
#include "mime/header_collector.h"
#include "pop3/pop3_pipeline.h"

namespace qavo {

struct Connection;
struct MailListEntry;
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
inline constexpr std::int16_t capabilities = 12;    // reply to CAPA before the login: is STLS offered?
inline constexpr std::int16_t stls_sent = 13;       // reply to STLS: then the handshake
inline constexpr std::int16_t capa = 14;            // reply to CAPA after the login (pop3/pop3_pipeline.h)
inline constexpr std::int16_t undoing = 15;         // after a refused pipelined DELE: the rest, then RSET
inline constexpr std::int16_t redeleting = 16;      // the DELEs answered before the refusal, again
}  // namespace pop3_progress

// One conversation, living on the worker thread's stack; the mail list and
// the message view get it with every line.
class Pop3Session final {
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
    // The greeting, kept while STLS is asked for: APOP inside TLS takes
    // its time stamp.
    FixedText<512> greeting;
    // CAPA listed STLS.
    bool stls_offered = false;
    // TOPs and DELEs sent ahead of their answers.
    Pop3Pipeline pipeline;
    // Between the status line of a LIST, TOP or RETR reply and its end: the
    // lines there are the reply's data, whatever they begin with (a header
    // line of a received mail may begin with "-ERR").
    bool in_reply_data = false;

    std::int16_t progress() const;
    void set_progress(std::int16_t code);
    // The user's value of an option where users may change it, else the
    // administrator's fixed value.
    int option(UserOption which) const;

    // Sends a command. A send that fails ends the session as a closed
    // connection does.
    void send(std::string_view command);
    void send_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sends `verb`, a blank, the message number and `rest` ("TOP 7 0"):
    // the commands a list or a view sends for every message.
    void send_numbered(std::string_view verb, std::int32_t number, std::string_view rest = {});
    // Sends QUIT; the session ends when it is answered. After quit_ahead()
    // it only says that the answer to QUIT comes next.
    void quit();
    // Sends QUIT behind pipelined commands whose answers are still to come
    // (once per session).
    void quit_ahead();
    // Between the two, commands are gathered and then sent in one piece (a
    // pipelined batch leaves in as few segments as its size allows). Holds
    // nest: what is gathered goes out when the outermost hold is released.
    // (The TOP that an answer calls for goes out at once, not with the
    // others of the same read: the server works on it while the rest of
    // the read is taken.)
    void hold_sends();
    void release_sends();
    // Ends the innermost hold and forgets what was gathered since it began:
    // those commands are never sent.
    void drop_held_sends();

    // The status line and headers of this response (kStatusPage, or
    // kStatusDownload for the text file), written only once.
    void begin_page(int status);
    bool page_begun() const;

    // The conversation is over: QUIT was answered (or refused after the
    // page was complete).
    void end() { ended_ = true; }
    // True once the conversation is over (QUIT answered, a send failed).
    bool stopped() const { return ended_ || send_failed_; }

    // The server said yes to STLS: the worker sets up TLS before anything
    // else is read (bytes that came with the yes are dropped).
    void ask_for_tls() { tls_due_ = true; }
    bool tls_due() const { return tls_due_; }
    void tls_begun() { tls_due_ = false; }

    // The effective `apop_flag`: log in with APOP.
    bool uses_apop() const;

private:
    bool ended_ = false;
    bool quit_went_ahead_ = false;
    bool send_failed_ = false;
    bool tls_due_ = false;
    // Where each open hold began in `held_` (holds nest only a few deep).
    static constexpr std::size_t kMaxHolds = 4;
    std::size_t hold_starts_[kMaxHolds] = {};
    std::size_t holds_ = 0;
    std::string held_;
};

// A line with POP3 dot-stuffing undone: a line beginning with "." loses
// that dot. (The line "." alone ends a multi-line reply and is not a line.)
std::string_view unstuffed(std::string_view line);

}  // namespace qavo
