/*
 * Builds and sends what surrounds a page's content: the status line and headers, the tags that
 * open and close the page frame, and the write calls for its text. Header lines and frame tags go
 * out through OutputBuffer::send, page text through OutputBuffer::write with a WriteContext made
 * from the connection and the settings. The format functions fill a caller's buffer by way of
 * TextBuilder, and the send functions pass the result on. The header functions share the
 * connection's response_begun flag, which is set before the first byte goes out.
 */
#include "http/response_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/http_date.h"
#include "common/path_names.h"
#include "common/text.h"
#include "common/version.h"
#include "config/configuration.h"
#include "config/effective_option.h"
#include "http/connection.h"

namespace qavo {

namespace {

// Appends to a NUL-terminated text of `capacity` bytes; cut Shift_JIS-safely.
class TextBuilder {
public:
    TextBuilder(char* target, std::size_t capacity) : target_(target), capacity_(capacity) {
        if (capacity_ > 0) target_[0] = '\0';
    }
    void append(std::string_view text) {
        if (capacity_ == 0) return;
        // length_ stays at or below capacity_ - 1, so the unsigned subtraction cannot wrap, and
        // the byte held back is for the NUL. With capacity 64 and 60 bytes in place, 3 more fit.
        std::size_t n = sjis_safe_length(text.data(), text.size(), capacity_ - 1 - length_);
        std::memcpy(target_ + length_, text.data(), n);
        length_ += n;
        target_[length_] = '\0';
    }
    void append_color(const char* attribute, std::uint32_t color) {
        char piece[32];
        // The mask keeps the colour at six digits: 0xFF becomes "#0000FF". The longest piece, with
        // bgcolor, takes 16 characters of the 32.
        std::snprintf(piece, sizeof piece, " %s=#%06X", attribute, static_cast<unsigned>(color & 0xFFFFFF));
        append(piece);
    }
    std::size_t length() const { return length_; }

private:
    char* target_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

void send_line(Connection& connection, std::string_view line) { connection.output.send(line); }

// The status line and headers; the caller has marked the response begun.
void send_header_lines(Connection& connection, int status, std::time_t now) {
    // Kept apart because status becomes 200 on the next line, while the content type and the
    // caching lines below still differ for a download.
    bool download = status == kStatusDownload;
    if (download) status = kStatusPage;
    if ((connection.browser_flags & browser_flag::msie) && status == kStatusNotFound) status = kStatusPage;

    switch (status) {
        case kStatusNotFound:
            send_line(connection, "HTTP/1.0 404 File Not Found\r\n");
            break;
        case kStatusNotAllowed:
            send_line(connection, "HTTP/1.0 405 Method Not Allowed\r\n");
            break;
        default:
            send_line(connection, "HTTP/1.0 200 OK\r\n");
            break;
    }
    HttpDate date = http_date(now);
    char line[128];
    std::snprintf(line, sizeof line, "Date: %s\r\n", date.c_str());
    send_line(connection, line);
    std::snprintf(line, sizeof line, "Server: %s %.4s\r\n", kProductName, kVersionText);
    send_line(connection, line);
    send_line(connection, "Connection: close\r\n");
    if (status == kStatusNotAllowed) send_line(connection, "Allow: GET, HEAD\r\n");
    if (download) {
        send_line(connection, "Content-Type: application/octet-stream\r\n");
        send_line(connection, "Content-Disposition: attachment\r\n");
    } else {
        send_line(connection, kHtmlContentTypeLine);
    }
    if (status == kStatusPage && !download) {
        std::snprintf(line, sizeof line, "Last-Modified: %s\r\n", date.c_str());
        send_line(connection, line);
        send_line(connection, "Expires: -1\r\n");
        send_line(connection, "Pragma: no-cache\r\n");
    }
    send_line(connection, "\r\n");
}

}  // namespace

void send_response_header(Connection& connection, int status) {
    send_response_header(connection, status, std::time(nullptr));
}

void send_response_header(Connection& connection, int status, std::time_t now) {
    // The old value is not checked here, so the caller must know that no header has gone yet;
    // begin_response is the call that checks.
    connection.response_begun.store(true);
    send_header_lines(connection, status, now);
}

void send_status_line(Connection& connection, std::string_view line) {
    connection.response_begun.store(true);
    send_line(connection, line);
}

bool response_begun(const Connection& connection) { return connection.response_begun.load(); }

bool begin_response(Connection& connection, int status) {
    // exchange reads and sets the flag in one step, so when two threads call at once, just one
    // sees false and sends the headers.
    if (connection.response_begun.exchange(true)) {
        return false;
    }
    send_header_lines(connection, status, std::time(nullptr));
    return true;
}

void write_page_head(Connection& connection, std::string_view title) {
    write_text(connection, "<html><head><title>");
    write_text(connection, title);
    write_text(connection, "</title></head>");
}

std::size_t format_body_tag(const ServerSettings& settings, char* target, std::size_t capacity) {
    TextBuilder tag(target, capacity);
    tag.append("<body");
    // Mode 2 without an image gives no background attribute at all; the colour is used in mode 1
    // only.
    if (settings.background_mode == 2 && !settings.background_image.empty()) {
        tag.append(" background=\"/back/");
        tag.append(file_name_of(settings.background_image.view()));
        tag.append("\"");
    } else if (settings.background_mode == 1) {
        tag.append_color("bgcolor", settings.background_color);
    }
    if (settings.text_color_set) tag.append_color("text", settings.text_color);
    if (settings.link_color_set) tag.append_color("link", settings.link_color);
    if (settings.visited_color_set) tag.append_color("vlink", settings.visited_color);
    tag.append(">");
    return tag.length();
}

std::size_t format_frame_start(const ServerSettings& settings, unsigned flags, char* target,
                               std::size_t capacity) {
    TextBuilder frame(target, capacity);
    if (flags & kFrameHtml) frame.append("<html>");
    if (flags & kFrameBody) {
        // At most 399 bytes of body tag and 23 of other opening tags come to 422, which fits the
        // 512 of send_frame_start.
        char body[400];
        format_body_tag(settings, body, sizeof body);
        frame.append(body);
    }
    if (flags & kFramePre) frame.append("<pre>");
    if (flags & kFrameCenter) frame.append("<center>");
    if (flags & kFrameRule) frame.append("<hr>");
    return frame.length();
}

// kFrameRule adds nothing here. All four closing tags come to 29 bytes, within the 64 of
// send_frame_end.
std::size_t format_frame_end(unsigned flags, char* target, std::size_t capacity) {
    TextBuilder frame(target, capacity);
    if (flags & kFramePre) frame.append("</pre>");
    if (flags & kFrameCenter) frame.append("</center>");
    if (flags & kFrameBody) frame.append("</body>");
    if (flags & kFrameHtml) frame.append("</html>");
    return frame.length();
}

void send_frame_start(Connection& connection, unsigned flags) {
    char frame[512];
    std::size_t n = format_frame_start(configuration().settings, flags, frame, sizeof frame);
    connection.output.send(frame, n);
}

void send_frame_end(Connection& connection, unsigned flags) {
    char frame[64];
    std::size_t n = format_frame_end(flags, frame, sizeof frame);
    connection.output.send(frame, n);
}

WriteContext write_context(const Connection& connection, const ServerSettings& settings) {
    WriteContext context;
    bool folding;
    // Without a user record the fixed folding and quotation mark of the settings apply.
    if (connection.user != nullptr) {
        folding = effective_option(settings, *connection.user, UserOption::folding) != 0;
        context.quotation_mark = effective_quotation(settings, *connection.user);
    } else {
        folding = settings.fixed_folding;
        context.quotation_mark = settings.fixed_quotation.view();
    }
    context.blank_runs_as_nbsp = (connection.browser_flags & browser_flag::version4) && folding;
    context.link_suffix = connection.link_suffix.view();
    // The message saved as a text file shows what its charset cannot hold
    // as the usual substitute.
    context.marks_as_substitute = get_request_state(connection) == request_state::message_as_text;
    return context;
}

void write_text(Connection& connection, std::string_view text, unsigned flags) {
    // The context is built anew for each call, so a change of user, state or settings shows from
    // the next write on.
    connection.output.write(text, flags, write_context(connection, configuration().settings));
}

void write_formatted(Connection& connection, const char* format, ...) {
    char piece[kLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    // n is the length the whole text would have had, which may exceed what piece holds.
    std::size_t length = static_cast<std::size_t>(n);
    if (length >= sizeof piece) {
        // Cut: a lead byte whose trail byte fell off goes too.
        length = sizeof piece - 1;
        // The scan must run from the start, because whether a byte is lead or trail depends on the
        // ones before it. With 4095 bytes kept, a lead byte at index 4094 has lost its trail, so
        // the loop stops there and length becomes 4094; otherwise i reaches 4095 and all of them
        // stay.
        std::size_t i = 0;
        while (i < length) {
            if (is_lead_byte(piece[i])) {
                if (i + 1 == length) break;
                i += 2;
            } else {
                ++i;
            }
        }
        length = i < length ? i : length;
    }
    write_text(connection, std::string_view(piece, length));
}

void end_mail_text(Connection& connection) {
    connection.output.end_mail_text(write_context(connection, configuration().settings));
}

void send_now(Connection& connection, std::string_view bytes) { connection.output.send(bytes); }

}  // namespace qavo
