// The response writer: status lines and fixed headers of generated pages and
// downloads, the page head, the page frame (opening tags with the configured
// colours or background picture, closing tags), and the connection-level
// write calls that feed the connection's OutputBuffer.
//
// Header lines and frame tags are sent at once on the browser socket; page
// text goes through the OutputBuffer. HTML responses carry no
// Content-Length: the connection is closed after the page.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

#include "http/output_buffer.h"

namespace qavo {

struct Connection;
struct ServerSettings;

// Status codes the header writer takes. kStatusDownload is sent as 200 with
// the download headers.
inline constexpr int kStatusPage = 200;
inline constexpr int kStatusDownload = 201;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusNotAllowed = 405;

// Frame pieces; the opening tags come in the order html, body, pre, center,
// hr, the closing ones in the order pre, center, body, html.
inline constexpr unsigned kFrameHtml = 1;
inline constexpr unsigned kFrameBody = 2;
inline constexpr unsigned kFrameCenter = 4;
inline constexpr unsigned kFramePre = 8;
inline constexpr unsigned kFrameRule = 16;  // opening only: "<hr>"

// Generated pages declare their character set, so that browsers do not guess.
inline constexpr std::string_view kHtmlContentTypeLine = "Content-type: text/html; charset=Shift_JIS\r\n";

// Status line and headers, each line with its own send. A 404 goes to an
// MSIE browser as 200, so that it shows our page rather than its own.
void send_response_header(Connection& connection, int status);
// The same at a given moment (Date and Last-Modified).
void send_response_header(Connection& connection, int status, std::time_t now);

// The status line of a response with headers of its own ("HTTP/1.0 200 OK\r\n"
// and the like), sent at once. Every status line goes through here or
// through send_response_header, so that the response counts as begun.
void send_status_line(Connection& connection, std::string_view line);
// True once a status line has been sent on this connection.
bool response_begun(const Connection& connection);
// The status line and headers unless a status line has gone already (by
// another thread too); true when this call sent them.
bool begin_response(Connection& connection, int status);

// "<html><head><title>TITLE</title></head>" through the OutputBuffer.
void write_page_head(Connection& connection, std::string_view title);

void send_frame_start(Connection& connection, unsigned flags);
void send_frame_end(Connection& connection, unsigned flags);

// The body tag for `settings`: background picture ("/back/" and the file name
// of the configured path), else background colour; then the text, link and
// visited-link colours that are set. Returns the length; cut at capacity.
std::size_t format_body_tag(const ServerSettings& settings, char* target, std::size_t capacity);
// The opening frame tags that `flags` ask for.
std::size_t format_frame_start(const ServerSettings& settings, unsigned flags, char* target,
                               std::size_t capacity);
std::size_t format_frame_end(unsigned flags, char* target, std::size_t capacity);

// What the OutputBuffer needs to know of this connection: browser version and
// the user's effective folding option, effective quotation mark, link suffix.
// The views point into the connection, the user record and the settings.
WriteContext write_context(const Connection& connection, const ServerSettings& settings);

// Writes text through the connection's OutputBuffer (flags of output_buffer.h).
void write_text(Connection& connection, std::string_view text, unsigned flags = kWritePlain);

// printf-style formatting (field widths count bytes) into a 4096-byte piece,
// cut Shift_JIS-safely, written in plain mode.
void write_formatted(Connection& connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Settles the end of a piece of mail text (OutputBuffer::end_mail_text).
void end_mail_text(Connection& connection);

// Bytes sent at once on the browser socket, past the staging area.
void send_now(Connection& connection, std::string_view bytes);

}  // namespace qavo
