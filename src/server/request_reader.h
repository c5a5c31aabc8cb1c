// The request reader: receives a request in any number of pieces, assembles
// its lines, parses the request line and the few headers the server uses,
// decodes an urlencoded body and hands every body line to the form parser.
// When the request is complete it hands the connection on: at the end of
// the head for GET and HEAD, after the body for POST. All its state is in
// the Connection, so a line, a percent escape or a multipart part may be
// split between two receives. HTTP/1.0 only: one request per connection.
#pragma once

#include <cstddef>

namespace qavo {

struct Connection;

// Longest line the reader assembles; the byte after a full line starts the
// next one.
inline constexpr int kMaxLineLength = 4095;

// Sets the reader's fields to their start values (before the request).
void reset_reader(Connection& connection);

// One pass: waits at most a second for bytes from the browser and handles
// what arrived. 0 not yet complete, 1 complete and handed on, -1 the browser
// closed the connection or the socket failed (nothing is handed on).
int read_request_pass(Connection& connection);

// Handles received bytes as the pass does: 1 when the request became
// complete (and was handed on), else 0.
int take_request_bytes(Connection& connection, const char* bytes, std::size_t count);

// Parses one complete line of the request head (connection.line).
void parse_header_line(Connection& connection);

}  // namespace qavo
