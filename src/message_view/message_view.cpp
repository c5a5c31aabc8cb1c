#include "message_view/message_view.h"

#include <cstring>

#include "config/effective_option.h"
#include "config/user_record.h"
#include "mime/mime_kind.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "pop3/header_section_fields.h"
#include "pop3/pop3_session.h"
#include "pop3/retr_handlers.h"
#include "message_view/body_decoder.h"
#include "message_view/message_text_download.h"
#include "message_view/message_view_page.h"
#include "message_view/part_plan.h"
#include "message_view/partial_messages.h"
#include "message_view/reply_context.h"

namespace qavo {

namespace {

bool is_text_file(const Connection& connection) {
    return get_request_state(connection) == request_state::message_as_text;
}

bool goes_to_part_file(std::int16_t kind) {
    return kind == mime_kind::html || kind == mime_kind::image || kind == mime_kind::other;
}

// The page shows the body as flowing text with "<br>" at each line end.
bool folding_on_page(const Pop3Session& session) {
    return !is_text_file(session.connection) && message_view_options(session).folding;
}

// Adds decoded text to the quote buffer (the reply form quotes it), as
// much as still fits.
void add_to_quote(Connection& connection, const char* text, std::size_t length) {
    std::size_t used = static_cast<std::size_t>(connection.posted_text_length);
    std::size_t room = kQuoteCapacity - 1 - used;
    std::size_t n = sjis_safe_length(text, length, room);
    std::memcpy(connection.quote + used, text, n);
    used += n;
    connection.quote[used] = '\0';
    connection.posted_text_length = static_cast<std::int32_t>(used);
}

// `goes_on`: the text ends inside a line whose rest comes next, so an
// address open at its end is carried into that write.
void write_decoded_text(Pop3Session& session, std::string_view text, bool goes_on = false) {
    Connection& connection = session.connection;
    if (is_text_file(connection)) {
        write_text(connection, text);
    } else {
        unsigned breaks = folding_on_page(session) ? kWriteBreaks : 0;
        write_text(connection, text, kWriteEscape | kWriteLinks | breaks | (goes_on ? kWriteGoesOn : 0));
    }
}

// Decoded base64 and quoted-printable text comes in pieces cut anywhere;
// it goes to the page in whole lines. The rest of a line waits in the
// connection's decoded line until its line end comes, the part ends, or it
// fills that; a line that fills it goes on in the next write.
void write_decoded_lines(Pop3Session& session, std::string_view piece) {
    Connection& connection = session.connection;
    std::size_t waiting = std::strlen(connection.decoded_line);
    char text[kLineCapacity + kDecodedLineCapacity];
    std::memcpy(text, connection.decoded_line, waiting);
    std::memcpy(text + waiting, piece.data(), piece.size());
    std::string_view all(text, waiting + piece.size());
    std::size_t last_line_end = all.rfind('\n');
    std::size_t written = last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
    bool goes_on = all.size() - written >= kLineCapacity;
    if (goes_on) {
        written = all.size();
    }
    if (written > 0) {
        write_decoded_text(session, all.substr(0, written), goes_on);
    }
    std::size_t rest = all.size() - written;
    std::memcpy(connection.decoded_line, text + written, rest);
    connection.decoded_line[rest] = '\0';
}

// What still waits of the text when its part ends.
void flush_decoded_lines(Pop3Session& session) {
    Connection& connection = session.connection;
    if (connection.decoded_line[0] != '\0') {
        write_decoded_text(session, connection.decoded_line);
        connection.decoded_line[0] = '\0';
    }
}

// Text of the message for the page (or the text file) and the quote buffer.
// A plain line is written and ended at once, before the page's "<br>".
void write_body_text(Pop3Session& session, const char* text, std::size_t length) {
    Connection& connection = session.connection;
    bool own_line_ends = decodes_to_own_line_ends(connection.transfer_decoding);
    bool folding = folding_on_page(session);
    bool line_goes_on = connection.line_goes_on;  // the rest of the line follows
    if (!effective_quotation(session.settings, session.user).empty() || own_line_ends) {
        add_to_quote(connection, text, length);
        if (folding && !own_line_ends && !line_goes_on) {
            add_to_quote(connection, "\r\n", 2);
        }
    }
    std::string_view piece(text, length);
    if (own_line_ends) {
        write_decoded_lines(session, piece);
        return;
    }
    if (is_text_file(connection)) {
        write_text(connection, piece);
        return;
    }
    write_text(connection, piece, kWriteEscape | kWriteLinks | (line_goes_on ? kWriteGoesOn : 0));
    if (line_goes_on) {
        return;  // no end yet: a character, stretch or address the piece cut goes on
    }
    end_mail_text(connection);
    if (folding) {
        write_text(connection, "<br>");
    }
}

// Text converted from the part's charset may be longer than the line it
// came from: pieces of decoded text go on in pieces the line assembly can
// take, each ending on a character.
void write_converted_text(Pop3Session& session, std::string_view text) {
    if (!decodes_to_own_line_ends(session.connection.transfer_decoding)) {
        write_body_text(session, text.data(), text.size());
        return;
    }
    while (!text.empty()) {
        std::size_t n = sjis_safe_length(text.data(), text.size(), kDecodedLineCapacity - 1);
        write_body_text(session, text.data(), n);
        text.remove_prefix(n);
    }
}

void route_decoded(Pop3Session& session, const char* bytes, std::size_t length, bool line_was_empty) {
    Connection& connection = session.connection;
    if (connection.mime_kind == mime_kind::text) {
        if (connection.part_charset.converts()) {
            write_converted_text(session, connection.part_charset.convert(std::string_view(bytes, length)));
        } else {
            write_body_text(session, bytes, length);
        }
    } else if (goes_to_part_file(connection.mime_kind)) {
        write_to_part(connection, bytes, length, line_was_empty);
    }
}

// The end of a part's text: the last bytes of a base64 part whose last
// group was left short, and the text still waiting for its line end.
void finish_text(Pop3Session& session) {
    Connection& connection = session.connection;
    char bytes[kDecodedLineCapacity];
    std::size_t n = drain_base64_carry(connection, bytes);
    if (n > 0) {
        route_decoded(session, bytes, n, false);
    }
    if (connection.mime_kind == mime_kind::text && connection.part_charset.converts()) {
        // A character the end of the part cut in half.
        std::string_view rest = connection.part_charset.finish();
        if (!rest.empty()) {
            write_converted_text(session, rest);
        }
    }
    flush_decoded_lines(session);
}

void take_part_header_line(Connection& connection, std::string_view line) {
    if (!line.empty() || connection.line_is_rest) {
        collect_header_line(connection.part_headers, connection, line);
        return;
    }
    if (!connection.part_headers.empty()) {
        HeaderParseResult parsed = parse_headers(connection, connection.part_headers, true);
        if (parsed.part_separator) {
            end_mail_text(connection);
            write_text(connection, "<hr>");
        }
        PartPlan plan = dispatch_content_type(connection, parsed.content_type, false);
        start_part(connection, plan);
    }
    connection.part_header_flag = 0;
}

void header_end(Pop3Session& session) {
    Connection& connection = session.connection;
    if (reading_fetched_part_headers(connection)) {
        connection.reading_headers = 0;  // it continues the enclosed message
        return;
    }
    HeaderParseResult parsed = parse_headers(connection, session.headers, true);
    PartPlan plan = dispatch_content_type(connection, parsed.content_type, true);
    if (connection.split_state == split_state::reading) {
        start_part(connection, plan);  // the enclosed message of part 1
        connection.reading_headers = 0;
        return;
    }
    take_reply_context(session.user, connection.message_id.view(), connection.references.view(),
                       connection.in_reply_to.view());
    if (is_text_file(connection)) {
        write_text_file_head(session);
    } else {
        write_message_head(session);
        start_part(connection, plan);
    }
    if (begin_enclosed_message(session)) {
        return;
    }
    connection.reading_headers = 0;
    if (is_later_part_shown_alone(connection) && !is_text_file(connection)) {
        write_later_part_note(session);
    }
}

void body_end(Pop3Session& session) {
    if (continue_split_search(session)) {
        return;  // the open part file and the carry go on with the next part
    }
    Connection& connection = session.connection;
    finish_text(session);
    end_part(connection);
    if (!is_text_file(connection)) {
        write_message_foot(session);
    }
    session.quit();
}

}  // namespace

void message_view_header_line(Pop3Session& session, std::string_view line) {
    if (!line.empty() || session.connection.line_is_rest) {
        collect_header_line(session.headers, session.connection, line);
    } else if (session.connection.split_state != split_state::searching) {
        header_end(session);
    }
}

void message_view_body_line(Pop3Session& session, std::string_view line) {
    Connection& connection = session.connection;
    if (connection.part_header_flag != 0) {
        take_part_header_line(connection, line);
        return;
    }
    std::size_t boundary = connection.line_is_rest ? 0 : match_boundary(connection, line);
    if (boundary != 0) {
        finish_text(session);
        begin_next_part(connection, line, boundary);
        return;
    }
    // Part files keep every line end; the page text has none where the
    // page itself breaks its lines.
    bool line_end = goes_to_part_file(connection.mime_kind) || !folding_on_page(session);
    char decoded[kDecodedLineCapacity];
    std::size_t length = decode_body_line(connection, line, line_end, decoded);
    route_decoded(session, decoded, length, line.empty());
}

void message_view_reply_end(Pop3Session& session) {
    Connection& connection = session.connection;
    if (connection.reading_headers != 0) {
        if (connection.split_state == split_state::searching) {
            end_probe(session);
            return;
        }
        header_end(session);  // a message that has no body
    }
    body_end(session);
}

void write_missing_part_tail(Pop3Session& session) {
    Connection& connection = session.connection;
    finish_text(session);
    end_mail_text(connection);
    write_navigation_line(session);
    write_text(connection, "</center>");
    if (message_view_options(session).header_flag) {
        write_header_dump(session);
    }
    end_part(connection);
}

void lend_message_view(RetrHandlers& handlers) {
    handlers.header_line = message_view_header_line;
    handlers.body_line = message_view_body_line;
    handlers.held_for_next_piece = [](const Pop3Session& session, std::string_view piece) {
        return held_for_next_piece(session.connection, piece);
    };
    handlers.reply_end = message_view_reply_end;
    handlers.split_search_under_way = [](const Pop3Session& session) {
        return split_search_under_way(session.connection);
    };
    handlers.write_missing_part_tail = write_missing_part_tail;
}

}  // namespace qavo
