#include "pop3/pop3_deletions.h"

#include <cstddef>

#include "common/text.h"
#include "http/connection.h"
#include "mail/mail_list_cache.h"
#include "pop3/pop3_error_page.h"
#include "pop3/pop3_session.h"

namespace qavo {

namespace {

bool begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// A message number in a delete list: at most nine digits.
constexpr std::size_t kMaxNumberDigits = 9;

bool all_digits(const char* text) {
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (text[n] < '0' || text[n] > '9') {
            return false;
        }
    }
    return n > 0 && n <= kMaxNumberDigits;
}

// The next message number of the delete list, or false at its end.
bool next_deletion(Pop3Session& session, char (&number)[kLineCapacity + 1]) {
    while (next_token(session.connection.delete_cursor, number, kLineCapacity, ", ")) {
        // Only a message number goes into a command, whatever was posted.
        if (all_digits(number)) {
            return true;
        }
    }
    return false;
}

// The DELEs answered before the refusal, in the window, then QUIT.
void send_redeletions(Pop3Session& session) {
    Pop3Pipeline& pipeline = session.pipeline;
    char number[kLineCapacity + 1];
    session.hold_sends();
    while (pipeline.deletions_waiting < pipeline.window() && pipeline.redeletions_left > 0 &&
           next_deletion(session, number)) {
        --pipeline.redeletions_left;
        ++pipeline.deletions_waiting;
        session.send_formatted("DELE %s\r\n", number);
    }
    session.release_sends();
    if (pipeline.deletions_waiting == 0) {
        session.quit();
    }
}

// Two numbers or more: a second DELE could go out early.
bool several_deletions(const char* list) {
    int numbers = 0;
    char number[kLineCapacity + 1];
    while (numbers < 2 && next_token(list, number, kLineCapacity, ", ")) {
        numbers += all_digits(number) ? 1 : 0;
    }
    return numbers >= 2;
}

}  // namespace

// Sends DELEs while the pipeline's window has room; STAT once the last
// one is answered.
void send_deletions(Pop3Session& session) {
    Pop3Pipeline& pipeline = session.pipeline;
    char number[kLineCapacity + 1];
    session.hold_sends();
    while (pipeline.deletions_waiting < pipeline.window() && next_deletion(session, number)) {
        remove_list_entry(session.user, static_cast<std::int32_t>(read_decimal(number)));
        ++session.connection.deletions;
        ++pipeline.deletions_waiting;
        session.send_formatted("DELE %s\r\n", number);
    }
    session.release_sends();
    if (pipeline.deletions_waiting == 0) {
        session.set_progress(pop3_progress::stat_or_login);
        session.send("STAT\r\n");
    }
}

// The answer to one DELE.
void deletion_answered(Pop3Session& session) {
    if (session.pipeline.deletions_waiting > 0) {
        --session.pipeline.deletions_waiting;
    }
    ++session.pipeline.deletions_confirmed;
    send_deletions(session);
}

// A DELE refused while later ones were already sent. Without pipelining
// those later ones would never have gone out, so the server's marks are
// put back as they would stand: the error page as for any refusal, then,
// once the later answers are in, RSET and the DELEs answered before the
// refusal again, then QUIT.
void refuse_pipelined_deletion(Pop3Session& session, std::string_view line) {
    Pop3Pipeline& pipeline = session.pipeline;
    pipeline.answers_to_pass = pipeline.deletions_waiting - 1;
    pipeline.deletions_waiting = 0;
    session.hold_sends();
    write_pop3_error_page(session, line);
    session.drop_held_sends();  // its QUIT comes after the marks are right
    session.set_progress(pop3_progress::undoing);
}

// The answers still to come for the DELEs sent after the refused one,
// then the answer to RSET.
void take_undoing_answer(Pop3Session& session, std::string_view line) {
    Pop3Pipeline& pipeline = session.pipeline;
    if (pipeline.answers_to_pass > 0) {
        if (--pipeline.answers_to_pass == 0) {
            session.send("RSET\r\n");
        }
        return;
    }
    if (!begins(line, "+OK")) {
        session.quit();  // RSET refused: nothing better can be done
        return;
    }
    session.connection.delete_cursor = session.connection.delete_list.c_str();
    pipeline.redeletions_left = pipeline.deletions_confirmed;
    session.set_progress(pop3_progress::redeleting);
    send_redeletions(session);
}

// The answer to a DELE sent again.
void take_redeletion_answer(Pop3Session& session) {
    if (session.pipeline.deletions_waiting > 0) {
        --session.pipeline.deletions_waiting;
    }
    send_redeletions(session);
}

void begin_deletions(Pop3Session& session) {
    session.set_progress(pop3_progress::deleting);
    session.connection.delete_cursor = session.connection.delete_list.c_str();
    if (session.pipeline.capability() == Pop3Pipeline::Capability::unknown &&
        several_deletions(session.connection.delete_list.c_str())) {
        session.pipeline.ask(session, Pop3Pipeline::Resume::deletions);
        return;
    }
    send_deletions(session);
}

}  // namespace qavo
