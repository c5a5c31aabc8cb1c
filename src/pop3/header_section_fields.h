// Parsing a header section into the connection: after the header lines of
// a message (TOP or RETR) or of a MIME part were collected, the fields found
// go into the connection's texts, the transfer decoding, the mailer flag and
// the Content-ID slot of the attachment being read; the Content-Type goes on
// to the part plan (message_view/part_plan.h).
#pragma once

#include <string_view>

#include "mime/header_collector.h"

namespace qavo {

struct Connection;

struct HeaderParseResult {
    // The section opens a new part that is to be set off by the part
    // separator ("<hr>"): the part-start flag was set, the caller allowed it
    // (no split-message search, or the first part is shown) and the part
    // has no Content-ID (parts with one are shown by the HTML part).
    bool part_separator = false;
    // The section's Content-Type value; empty when it has none (the MIME
    // kind of the part before then stays).
    std::string_view content_type;
};

// Adds the received line to `headers`: a header line, or the next piece of
// one longer than the received line (connection.line_is_rest), which goes on
// the field its line began.
void collect_header_line(HeaderCollector& headers, const Connection& connection, std::string_view line);

// Ends the collection and applies the section's fields:
//  - Subject, Date, From, To, Cc, Reply-To, Message-Id, References and
//    In-Reply-To replace the connection's texts when the section has them;
//  - a transfer encoding of base64 or quoted-printable sets the transfer
//    decoding to 1 or 2, any other leaves it;
//  - an X-Mailer beginning with "Microsoft" sets the mailer flag (it is
//    never cleared here);
//  - the Content-ID slot of the user's slot counter gets the section's
//    Content-ID, or is emptied (no slot is touched when the counter is
//    outside the ten slots).
// The result's content_type, and the connection's parsed_fields, point
// into `headers`.
HeaderParseResult parse_headers(Connection& connection, HeaderCollector& headers,
                                bool separator_allowed);

}  // namespace qavo
