/*
 * Writes the page for a refused command and then ends the conversation with QUIT. The session's
 * progress code, still that of the refused step, picks the heading and whether a link to the mail
 * list is shown, so quit(), which replaces that code, has to come last. While the RETR handlers
 * report a search for the parts of a split message, their own tail takes the place of the server's
 * words and the navigation bars.
 */
#include "pop3/pop3_error_page.h"

#include <cstdio>

#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "pop3/pop3_session.h"
#include "pop3/retr_handlers.h"

namespace qavo {

namespace {

constexpr int kTextLoginFailed = 113;
constexpr int kTextNoSuchMessage = 114;
constexpr int kTextErrorMessage = 115;
constexpr int kTextErrorOccurred = 116;
constexpr int kTextPartsMissing = 133;

// A handler that is not set counts as no search, so the page falls back to the server's words.
bool split_search_under_way(const Pop3Session& session) {
    auto under_way = retr_handlers().split_search_under_way;
    return under_way != nullptr && under_way(session);
}

void write_message(Pop3Session& session, bool split_search) {
    Connection& connection = session.connection;
    std::int16_t progress = session.progress();
    // The comparison leans on the order of the codes: 0 to 3, up to the reply to PASS or APOP for
    // the mail list, count as login. A new step numbered below 4 would get this heading too.
    if (progress <= pop3_progress::logged_in_for_list) {
        char text[512];
        std::snprintf(text, sizeof text, page_text(connection, kTextLoginFailed), "POP3");
        write_formatted(connection, "<center><font size=+1><pre>%s\r\n</pre>", text);
    } else if (progress == pop3_progress::message || progress == pop3_progress::deleting) {
        if (split_search) {
            write_formatted(connection, "<center><b>%s</b><br>", page_text(connection, kTextPartsMissing));
        } else {
            write_formatted(connection, "<center><font size=+1>%s<br>", page_text(connection, kTextNoSuchMessage));
        }
    } else {
        write_formatted(connection, "<center><font size=+1>%s<br>", page_text(connection, kTextErrorOccurred));
    }
}

// The reply after "-ERR" and its blank. It comes from outside: it is
// written escaped, like mail text.
void write_server_words(Connection& connection, std::string_view reply) {
    write_formatted(connection, "</font><br>%s<br>", page_text(connection, kTextErrorMessage));
    // "-ERR no such message" gives "no such message"; a bare "-ERR" has 4 characters, where
    // substr(5) would throw, and gives an empty text.
    write_text(connection, reply.size() > 5 ? reply.substr(5) : std::string_view(), kWriteEscape);
    end_mail_text(connection);
    write_text(connection, "\r\n");
}

}  // namespace

void write_pop3_error_page(Pop3Session& session, std::string_view reply) {
    Connection& connection = session.connection;
    bool split_search = split_search_under_way(session);
    session.begin_page(kStatusPage);
    send_frame_start(connection, kFrameHtml | kFrameBody | kFramePre);
    write_message(session, split_search);
    if (split_search) {
        write_text(connection, "</font><hr>");
        if (auto tail = retr_handlers().write_missing_part_tail) {
            tail(session);
        }
    } else {
        write_server_words(connection, reply);
        write_text(connection, "<center>");
        if (session.progress() == pop3_progress::message) {
            write_mail_list_link(connection);
        }
        write_write_and_finish_bar(connection);
        write_settings_bar(connection);
        write_text(connection, "</center>");
    }
    session.quit();
}

}  // namespace qavo
