/*
 * Reads one HTTP request from the browser socket and hands it to the dispatcher once it is
 * complete. Each received byte is counted against the body length, percent-decoded where the phase
 * asks for it, and gathered into connection.line; finished head lines are parsed here, body lines
 * go to the form parser. reader_phase steers this path and may change whenever a line is finished.
 * reset_reader prepares the state for a request, and read_request_pass is then called again as
 * long as it returns 0.
 */
#include "server/request_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <strings.h>

#include "common/hex_digits.h"
#include "common/text.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "http/percent_decoding.h"
#include "server/browser_flags.h"
#include "server/request_dispatcher.h"
#include "server/url_router.h"
#include "server/web_login.h"

namespace qavo {

namespace {

constexpr int kPassWaitMs = 1000;

// line_length can be kMaxLineLength here, so the buffer has to hold one byte more than that for
// the terminator. After "abc\r" the length is 3, and the zero replaces the carriage return.
void end_line(Connection& connection) {
    connection.line[connection.line_length] = '\0';
}

void empty_line(Connection& connection) {
    connection.line_length = 0;
    connection.line[0] = '\0';
}

// The line goes to the form parser.
void hand_body_line(Connection& connection) {
    end_line(connection);
    handle_body_line(connection);
    empty_line(connection);
}

// Appends a byte that the percent decoding gave back (a "%" or a digit that
// turned out not to be an escape).
void append_byte(Connection& connection, char byte) {
    connection.line[connection.line_length++] = byte;
    if (connection.line_length >= kMaxLineLength) {
        hand_body_line(connection);
    }
}

// An empty boundary slot means that no multipart boundary was read in the head, so the body is
// taken as urlencoded. command is cleared because parse_content_type uses it as scratch space and
// leaves its token there.
void start_body(Connection& connection) {
    connection.escape_state = 0;
    connection.command[0] = '\0';
    connection.quote[0] = '\0';
    connection.posted_text_length = 0;
    connection.reader_phase = connection.form_slots[form_slot::boundary][0] != '\0'
                                  ? reader_phase::part_head
                                  : reader_phase::urlencoded;
}

// A line of the head or body is complete. True when the request is
// complete at the end of a GET or HEAD head.
bool finish_line(Connection& connection) {
    end_line(connection);
    if (connection.reader_phase >= reader_phase::urlencoded) {
        handle_body_line(connection);
        empty_line(connection);
        return false;
    }
    // Taken before empty_line sets the length to 0, which would make every head line look like the
    // end of the head.
    bool end_of_head = connection.line_length == 0;
    if (!end_of_head) {
        parse_header_line(connection);
    }
    empty_line(connection);
    if (!end_of_head) {
        return false;
    }
    if (connection.reader_phase == reader_phase::head) {
        dispatch_request(connection);
        return true;
    }
    start_body(connection);
    return false;
}

// Line assembly of every phase but the upload data. A carriage return is
// stored without being counted, so the next byte overwrites it.
bool assemble_byte(Connection& connection, char byte) {
    if (byte != '\n' && connection.line_length < kMaxLineLength) {
        connection.line[connection.line_length] = byte;
        if (byte != '\r') {
            ++connection.line_length;
        }
        return false;
    }
    bool complete = finish_line(connection);
    if (complete || byte == '\n') {
        return complete;
    }
    // The line was full: the byte that did not fit begins the next line,
    // in whatever phase the full line has led to.
    if (connection.reader_phase == reader_phase::part_upload) {
        connection.line[connection.line_length++] = byte;
        return false;
    }
    // The line is empty now and the byte is not a line feed, so this call stores it and goes no
    // deeper.
    return assemble_byte(connection, byte);
}

// Upload data keeps every byte; a line ends at a line feed or when full.
void assemble_upload_byte(Connection& connection, char byte) {
    // Carriage returns and the line feed are stored and counted, so the form parser gets the
    // received bytes unchanged; a full line is handed on without a line feed.
    connection.line[connection.line_length++] = byte;
    if (byte == '\n' || connection.line_length >= kMaxLineLength) {
        hand_body_line(connection);
    }
}

// The percent decoding of an urlencoded body. Returns false when the byte
// was consumed (it opened or continued an escape); otherwise `byte` holds
// what goes on to the line assembly.
bool decode_urlencoded(Connection& connection, char& byte) {
    // State 0 is plain text, 2 waits for the first hex digit, 1 for the second. "%41" saves "4",
    // then gives 4 * 16 + 1 = 65, an "A". "%4g" puts "%" and "4" into the line and passes "g" on.
    // A decoded byte skips the mapping of "&" and "+", so "%26" stays an "&" inside a value
    // instead of ending the line.
    switch (connection.escape_state) {
    case 0:
        if (byte == '%') {
            connection.escape_state = 2;
            connection.saved_hex_digit = 0;
            return false;
        }
        if (byte == '&') {
            byte = '\n';
        } else if (byte == '+') {
            byte = ' ';
        }
        return true;
    case 2:
        if (hex_digit_value(byte) >= 0) {
            connection.saved_hex_digit = byte;
            connection.escape_state = 1;
            return false;
        }
        connection.escape_state = 0;
        append_byte(connection, '%');
        return true;
    default: {
        connection.escape_state = 0;
        int low = hex_digit_value(byte);
        if (low >= 0) {
            byte = static_cast<char>(hex_digit_value(connection.saved_hex_digit) * 16 + low);
        } else {
            append_byte(connection, '%');
            append_byte(connection, connection.saved_hex_digit);
        }
        return true;
    }
    }
}

// One received byte. True when the request became complete in the head.
bool take_byte(Connection& connection, char byte) {
    std::int16_t phase = connection.reader_phase;
    // The length counts bytes as received, before decoding, so "%41" takes 3 off. The phase is the
    // one before this byte, which keeps the line feed that ends the head out of the count.
    if (phase >= reader_phase::urlencoded && connection.body_remaining > 0) {
        --connection.body_remaining;
    }
    if (phase == reader_phase::urlencoded || phase == reader_phase::urlencoded_message) {
        if (!decode_urlencoded(connection, byte)) {
            return false;
        }
    }
    if (connection.reader_phase == reader_phase::part_upload) {
        assemble_upload_byte(connection, byte);
        return false;
    }
    return assemble_byte(connection, byte);
}

void finish_body(Connection& connection) {
    // The last field of a form has no "&" after it, so its text is still waiting in the line and
    // would be lost without this call.
    if (connection.line_length > 0) {
        hand_body_line(connection);
    }
    // Closed before the dispatch, so the posted form's handling starts with the file complete; the
    // -1 keeps the descriptor from being closed twice.
    if (connection.open_file >= 0) {
        ::close(connection.open_file);
        connection.open_file = -1;
    }
    dispatch_posted_request(connection);
}

// --- header lines -----------------------------------------------------------

void parse_content_length(Connection& connection, const char* value) {
    long length = read_decimal(skip_blanks(value));
    // body_remaining has 32 bits, so the length is clamped before the cast: with a 64-bit long,
    // 3000000000 becomes 2147483647 instead of turning negative.
    if (length > INT_MAX) {
        length = INT_MAX;
    } else if (length < INT_MIN) {
        length = INT_MIN;
    }
    connection.body_remaining = static_cast<std::int32_t>(length);
}

void parse_content_type(Connection& connection, const char* value) {
    constexpr const char* kSeparators = "; \n";
    char* token = connection.command;
    const char* cursor = value;
    if (!next_token(cursor, token, kLineCapacity - 1, kSeparators) ||
        ::strcasecmp(token, "multipart/form-data") != 0) {
        return;
    }
    if (!next_token(cursor, token, kLineCapacity - 1, kSeparators) ||
        !has_prefix_nocase(token, "boundary=")) {
        return;
    }
    char* boundary = connection.form_slots[form_slot::boundary];
    // Delimiter lines in a multipart body carry two dashes before the boundary, so "boundary=abc"
    // is kept as "--abc". With at most 297 characters copied, the slot needs 300 bytes including
    // the dashes and the zero.
    boundary[0] = '-';
    boundary[1] = '-';
    const char* rest = token + 9;
    std::size_t n = 0;
    while (n < 297 && rest[n] != '\0' && rest[n] != ' ' && rest[n] != '\n') {
        boundary[2 + n] = rest[n];
        ++n;
    }
    boundary[2 + n] = '\0';
}

}  // namespace

void reset_reader(Connection& connection) {
    connection.reader_phase = reader_phase::head;
    empty_line(connection);
    // -1 means that no length is known. A 0 here would finish a POST without Content-length right
    // after its head, since take_request_bytes takes 0 for a complete body.
    connection.body_remaining = -1;
    connection.request_bytes = 0;
    connection.deletions = 0;
    connection.delete_list.clear();
    connection.output.reset();
    connection.browser_flags = 0;
    connection.link_suffix.clear();
    connection.posted_list_time = 0;
    connection.message_number = 0;
    for (auto& slot : connection.form_slots) {
        slot[0] = '\0';
    }
}

void parse_header_line(Connection& connection) {
    char* line = connection.line;
    if (has_prefix_nocase(line, "GET ")) {
        route_request(connection, line + 4);
    } else if (has_prefix_nocase(line, "HEAD ")) {
        route_request(connection, line + 5);
        // HEAD is served for static pages only: the line is routed as for GET, then any page code
        // but static_get is turned into not_found.
        connection.page_code = connection.page_code == page_code::static_get
                                   ? page_code::static_head
                                   : page_code::not_found;
    } else if (has_prefix_nocase(line, "Authorization:")) {
        // The byte after the colon is skipped unseen.
        login_with_basic_credentials(connection, connection.line_length > 15 ? line + 15 : "");
    } else if (has_prefix_nocase(line, "POST ")) {
        route_request(connection, line + 5);
        connection.reader_phase = reader_phase::post_head;
        connection.upload_counter = 0;
        connection.upload_failed = 0;
    } else if (has_prefix_nocase(line, "Content-length:")) {
        parse_content_length(connection, line + 15);
    } else if (has_prefix_nocase(line, "User-Agent:")) {
        connection.browser_flags =
            browser_flags_of(skip_blanks(connection.line_length > 12 ? line + 12 : ""));
    } else if (has_prefix_nocase(line, "Content-type:")) {
        parse_content_type(connection, line + 13);
    } else if (has_prefix_nocase(line, "Host:")) {
        connection.host_header.assign(std::string_view(skip_blanks(line + 5)));
    } else if (has_prefix_nocase(line, "Origin:")) {
        connection.origin_header.assign(std::string_view(skip_blanks(line + 7)));
    } else if (has_prefix_nocase(line, "Referer:")) {
        connection.referer_header.assign(std::string_view(skip_blanks(line + 8)));
    }
}

int take_request_bytes(Connection& connection, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (take_byte(connection, bytes[i])) {
            return 1;  // what follows the head of a GET or HEAD is ignored
        }
    }
    if (connection.reader_phase >= reader_phase::urlencoded && connection.body_remaining == 0) {
        finish_body(connection);
        return 1;
    }
    return 0;
}

// Returns 1 when the request was completed and dispatched, 0 when it should be called again, and
// -1 when the socket failed or the browser closed it, which recv reports as 0 bytes. An
// interrupted call (EINTR) counts as a pass without data.
int read_request_pass(Connection& connection) {
    pollfd waiting{connection.browser_socket, POLLIN, 0};
    int ready = ::poll(&waiting, 1, kPassWaitMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0) {
        return 0;
    }
    ssize_t received = ::recv(connection.browser_socket, connection.receive_area,
                              sizeof connection.receive_area, 0);
    if (received <= 0) {
        return received < 0 && errno == EINTR ? 0 : -1;
    }
    connection.request_bytes += received;
    return take_request_bytes(connection, connection.receive_area,
                              static_cast<std::size_t>(received));
}

}  // namespace qavo
