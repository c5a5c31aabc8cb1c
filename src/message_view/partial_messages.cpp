/*
 * Moves a state machine kept in the Connection, where split_state tells what the arriving bytes
 * belong to, part_number which part is current and probe_number which mailbox message is being
 * tried. The parameters of the message shown start it, the end of part 1's headers takes it to
 * reading, and the end of a body takes it to searching. end_probe then goes back to reading, on to
 * reading_last, or stays searching with the next probe. The session's headers are reset before
 * each TOP or RETR goes out, so that every reply is gathered afresh.
 */
#include "message_view/partial_messages.h"

#include <cstring>

#include "common/text.h"
#include "mime/content_type_parameters.h"
#include "http/connection.h"
#include "pop3/pop3_session.h"
#include "message_view/body_decoder.h"

namespace qavo {

namespace {

// Leaves one byte of a kLineCapacity buffer for the closing NUL.
constexpr std::size_t kTokenBytes = kLineCapacity - 1;

// The next message to probe, passing over the message shown.
void advance_probe(Connection& connection) {
    ++connection.probe_number;
    // With message 3 shown the probes run 1, 2, 4; with message 1 shown the first probe is 2.
    if (connection.probe_number == connection.message_number) {
        ++connection.probe_number;
    }
}

void send_probe(Pop3Session& session) {
    Connection& connection = session.connection;
    connection.reading_headers = 1;
    session.headers.reset();
    session.send_numbered("TOP", connection.probe_number, " 0");
}

}  // namespace

void take_partial_parameters(Connection& connection, std::string_view parameters) {
    PartialParameters found = read_partial_parameters(parameters);
    if (connection.split_state == split_state::none) {
        connection.part_number = found.number;
        connection.part_total = found.total;
        connection.split_id = found.id.view();
        // A later part leaves the state at none, which together with its number is what
        // is_later_part_shown_alone tests.
        if (found.number == 1) {
            connection.split_state = split_state::first_part;
        }
        return;
    }
    // A message/partial header met while a part is being read must not overwrite the number and id
    // the search depends on.
    if (connection.split_state != split_state::searching) {
        return;
    }
    // The total comes from the message shown, not from the probed one: with a total of 3, part 2
    // gives found and part 3 found_last.
    if (found.number == connection.part_number && found.id.view() == connection.split_id.view()) {
        connection.split_state =
            found.number == connection.part_total ? split_state::found_last : split_state::found;
        if (found.number > 1) {
            connection.transfer_decoding = kDecodingBase64;
        }
    }
}

void take_probed_content_type(Connection& connection, std::string_view content_type) {
    char text[kLineCapacity];
    std::size_t length = sjis_safe_length(content_type.data(), content_type.size(), kTokenBytes);
    std::memcpy(text, content_type.data(), length);
    text[length] = '\0';
    const char* cursor = text;
    char type[kLineCapacity];
    char subtype[kLineCapacity];
    if (next_token(cursor, type, kTokenBytes, " /") && next_token(cursor, subtype, kTokenBytes, " ;") &&
        token_is(type, "message") && token_is(subtype, "partial")) {
        take_partial_parameters(connection, cursor);
    }
}

bool split_search_under_way(const Connection& connection) {
    // Relies on the numeric order of the states: only none and first_part lie below reading.
    return connection.split_state >= split_state::reading;
}

bool is_later_part_shown_alone(const Connection& connection) {
    return connection.split_state == split_state::none && connection.part_number >= 2;
}

bool begin_enclosed_message(Pop3Session& session) {
    Connection& connection = session.connection;
    if (connection.split_state != split_state::first_part) {
        return false;
    }
    connection.split_state = split_state::reading;
    session.headers.reset();  // the reading-headers flag stays set
    return true;
}

// While the enclosed message's own headers are read part_number is still 1; continue_split_search
// raises it before a part is fetched.
bool reading_fetched_part_headers(const Connection& connection) {
    return (connection.split_state == split_state::reading ||
            connection.split_state == split_state::reading_last) &&
           connection.part_number >= 2;
}

bool continue_split_search(Pop3Session& session) {
    Connection& connection = session.connection;
    // After the last part the state is reading_last, so no further search starts.
    if (connection.split_state != split_state::reading) {
        return false;
    }
    ++connection.part_number;
    // Each part is looked for from the start of the mailbox again, since the parts may lie there
    // in any order.
    connection.probe_number = 0;
    advance_probe(connection);
    connection.split_state = split_state::searching;
    send_probe(session);
    return true;
}

void end_probe(Pop3Session& session) {
    Connection& connection = session.connection;
    session.headers.finish();
    // May change split_state, so it has to run before the switch.
    take_probed_content_type(connection, session.headers.fields().content_type.view());
    switch (connection.split_state) {
    case split_state::found:
    case split_state::found_last:
        connection.split_state = connection.split_state == split_state::found_last
                                     ? split_state::reading_last
                                     : split_state::reading;
        connection.reading_headers = 1;
        session.headers.reset();
        session.send_numbered("RETR", connection.probe_number);
        break;
    // The search has no bound of its own here: a number past the last message draws "-ERR" from
    // the server.
    default:
        advance_probe(connection);
        send_probe(session);
        break;
    }
}

}  // namespace qavo
