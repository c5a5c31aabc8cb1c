/*
 * Drives the dialogue one server line at a time: the progress code set when a command went out
 * tells what its reply means. take_line first sorts out the CAPA, STLS and refused-deletion steps,
 * which read their own status lines; then a "-ERR" goes to the error page and a "+OK" either opens
 * a block of reply data or sends the next command through command_step. Other lines are data for
 * the message, listing or TOP functions. in_reply_data and line_is_rest keep data that looks like
 * a status line or an end from being taken for one.
 */
#include "pop3/pop3_reply_step.h"

#include <cstddef>

#include "common/text.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "mail/mail_list_cache.h"
#include "pop3/apop_command.h"
#include "pop3/mail_list_page.h"
#include "pop3/pop3_deletions.h"
#include "pop3/pop3_error_page.h"
#include "pop3/pop3_session.h"
#include "pop3/retr_handlers.h"
#include "pop3/stls_step.h"

namespace qavo {

namespace {

bool begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

bool is_reply_end(std::string_view line) { return line == "."; }

// The commands whose "+OK" is followed by lines up to a ".".
bool has_reply_data(std::int16_t code) {
    return code == pop3_progress::listing_rebuilt || code == pop3_progress::listing_kept ||
           code == pop3_progress::top || code == pop3_progress::message;
}

// The step that the reply to PASS or APOP takes: STAT for the mail list,
// else the request's own command.
std::int16_t progress_after_login(const Pop3Session& session) {
    // The mail list needs a STAT after the login, so it takes one step more: its login reply
    // arrives under code 3 and the STAT reply under 4, while for other requests code 4 is the
    // login reply itself.
    return get_request_state(session.connection) == request_state::mail_list ? pop3_progress::logged_in_for_list
                                                                              : pop3_progress::stat_or_login;
}

// USER or PASS with its argument (up to a line end the stored text holds).
void send_with_argument(Pop3Session& session, const char* command, std::string_view argument) {
    std::string_view kept = command_argument(argument);
    session.send_formatted("%s %.*s\r\n", command, static_cast<int>(kept.size()), kept.data());
}

void take_capability_line(Pop3Session& session, std::string_view line) {
    if (!session.pipeline.take_capability_line(line)) {
        return;
    }
    switch (session.pipeline.resume()) {
    case Pop3Pipeline::Resume::rebuilt_listing:
        request_rebuilt_listing(session, session.pipeline.listing_count);
        break;
    case Pop3Pipeline::Resume::deletions:
        // ask() left the progress at capa; unless it is put back before the DELEs go out, their
        // answers would be read as capability lines.
        session.set_progress(pop3_progress::deleting);
        send_deletions(session);
        break;
    case Pop3Pipeline::Resume::listing:
        session.set_progress(pop3_progress::top);
        continue_listing(session);
        break;
    }
}

void request_message(Pop3Session& session) {
    if (get_request_state(session.connection) != request_state::message_as_text) {
        session.begin_page(kStatusPage);
    }
    // The reply starts with the mail's header section, so its first lines go to header_line;
    // body_line gets the lines once reading_headers is 0.
    session.connection.reading_headers = 1;
    session.set_progress(pop3_progress::message);
    session.connection.header_length = 0;
    session.send_numbered("RETR", session.connection.message_number);
}

void command_step(Pop3Session& session, std::string_view line) {
    switch (session.progress()) {
    case pop3_progress::greeting:
    case pop3_progress::apop_greeting:
        if (stls_wanted(session)) {
            ask_for_capabilities(session, line);
        } else {
            begin_pop3_login(session, line);
        }
        break;
    case pop3_progress::user_sent:
        session.set_progress(progress_after_login(session));
        send_with_argument(session, "PASS", session.user.password.view());
        break;
    case pop3_progress::logged_in_for_list:
        session.set_progress(pop3_progress::stat_or_login);
        session.send("STAT\r\n");
        break;
    case pop3_progress::stat_or_login:
        switch (get_request_state(session.connection)) {
        case request_state::delete_then_list:
            // Set before the deletions begin: the next "+OK" under stat_or_login then leads to
            // take_stat_reply instead of starting the deletions a second time.
            set_request_state(session.connection, request_state::mail_list);
            begin_deletions(session);
            break;
        case request_state::mail_list:
            take_stat_reply(session, line);
            break;
        default:
            request_message(session);
            break;
        }
        break;
    case pop3_progress::deleting:
        deletion_answered(session);
        break;
    default:
        break;
    }
}

void take_message_line(Pop3Session& session, std::string_view line) {
    const RetrHandlers& handlers = retr_handlers();
    bool in_headers = session.connection.reading_headers != 0;
    if (session.connection.line_is_rest) {
        // The rest of a long line: no status line, no end, no stuffing.
        auto handler = in_headers ? handlers.header_line : handlers.body_line;
        if (handler != nullptr) {
            handler(session, line);
        }
        return;
    }
    if (is_reply_end(line)) {
        if (handlers.reply_end != nullptr) {
            handlers.reply_end(session);
        } else {
            session.quit();
        }
        return;
    }
    auto handler = in_headers ? handlers.header_line : handlers.body_line;
    if (handler != nullptr) {
        // The end test above has to come first: unstuffing would turn a lone "." into an empty
        // line, while a received ".." becomes the text ".".
        handler(session, unstuffed(line));
    }
}

// The rest of a long line is neither the terminating "." nor dot-stuffed.
void take_listing_reply_line(Pop3Session& session, std::string_view line) {
    if (session.connection.line_is_rest) {
        return;  // a listing line's number and size are in its first piece
    }
    is_reply_end(line) ? end_listing(session) : take_listing_line(session, unstuffed(line));
}

void take_top_reply_line(Pop3Session& session, std::string_view line) {
    if (session.connection.line_is_rest) {
        // Unlike a listing line, a header can matter past its first piece, so the rest is passed
        // on; a leading dot there is text and stays.
        take_top_header_line(session, line);
        return;
    }
    is_reply_end(line) ? end_top_reply(session) : take_top_header_line(session, unstuffed(line));
}

}  // namespace

// Also called by the worker once TLS is up, with the greeting kept from before. APOP carries the
// name and the proof of the password in one command, so it skips user_sent and goes straight to
// the step that awaits the login reply.
void begin_pop3_login(Pop3Session& session, std::string_view greeting) {
    if (session.uses_apop()) {
        session.set_progress(progress_after_login(session));
        session.send(apop_command(greeting, session.user.pop3_user.view(), session.user.password.view()).view());
    } else {
        session.set_progress(pop3_progress::user_sent);
        send_with_argument(session, "USER", session.user.pop3_user.view());
    }
}

Pop3ReplyStep::Pop3ReplyStep(Pop3Session& session) : session_(session) {}

std::size_t Pop3ReplyStep::held_for_next_piece(const Connection& connection) const {
    const RetrHandlers& handlers = retr_handlers();
    // Outside a message body, or without a handler, the answer is 0: nothing is held back.
    if (session_.progress() != pop3_progress::message || connection.reading_headers != 0 ||
        handlers.held_for_next_piece == nullptr) {
        return 0;
    }
    return handlers.held_for_next_piece(
        session_, std::string_view(connection.line, static_cast<std::size_t>(connection.line_length)));
}

bool Pop3ReplyStep::take_line(Connection&) {
    Pop3Session& session = session_;
    const Connection& connection = session.connection;
    std::string_view line(connection.line, static_cast<std::size_t>(connection.line_length));
    std::int16_t code = session.progress();
    // These two steps are handled apart. False is also returned when TLS is due, so that the
    // reading stops and the worker can do the handshake before the next line is taken.
    if (code == pop3_progress::capabilities || code == pop3_progress::stls_sent) {
        take_stls_line(session, line);
        return !session.stopped() && !session.tls_due();
    }
    // Only a line outside a reply's data can be a status line.
    bool status_line = !session.in_reply_data && !connection.line_is_rest;
    // Cleared before the dispatch, but status_line was settled above, so the "." still reaches the
    // function that ends the reply. The line after it can be a status line again.
    if (session.in_reply_data && !connection.line_is_rest && is_reply_end(line)) {
        session.in_reply_data = false;
    }
    if (code == pop3_progress::capa) {
        take_capability_line(session, line);  // a refusal too: no pipelining
    } else if (code == pop3_progress::deleting && begins(line, "-ERR") && session.pipeline.deletions_waiting > 1) {
        refuse_pipelined_deletion(session, line);
    } else if (code == pop3_progress::undoing) {
        take_undoing_answer(session, line);
    } else if (code == pop3_progress::redeleting) {
        take_redeletion_answer(session);
    } else if (status_line && begins(line, "-ERR")) {
        if (code == pop3_progress::quit) {
            session.end();  // a refused QUIT: the page is already complete
        } else {
            write_pop3_error_page(session, line);
        }
    } else if (status_line && begins(line, "+OK")) {
        if (code == pop3_progress::quit) {
            session.end();
        } else if (has_reply_data(code)) {
            session.in_reply_data = true;
        } else {
            command_step(session, line);
        }
    } else if (code == pop3_progress::message) {
        take_message_line(session, line);
    } else if (code == pop3_progress::listing_rebuilt || code == pop3_progress::listing_kept) {
        take_listing_reply_line(session, line);
    } else if (code == pop3_progress::top) {
        take_top_reply_line(session, line);
    }
    return !session.stopped();
}

}  // namespace qavo
