// The message view as the POP3 session feeds it: the reply to RETR for one
// message ("/mail/NNNN.html", request state 513, or the text file
// "/mail/NNNN.txt", 528), line by line as it arrives, and, for a split
// message, the replies of the search for its further parts.
//
// The header section is gathered; when it ends the page head is written
// (or the text file's first lines). Each body line is then taken by the
// part it belongs to: part header lines are gathered until their empty
// line, boundary lines end a part, all other lines are decoded (base64,
// quoted-printable, EUC-JP) and go to the page as text, into a part file,
// or nowhere (the preamble of a multipart, the plain text of an
// alternative). The terminating "." ends the page with its foot.
#pragma once

#include <string_view>

namespace qavo {

class Pop3Session;
struct RetrHandlers;

// A line of a header section (the message's, the enclosed message's of a
// split message, a probed or fetched part's); the empty line ends it.
void message_view_header_line(Pop3Session& session, std::string_view line);

// A body line, dot-stuffing already undone.
void message_view_body_line(Pop3Session& session, std::string_view line);

// The terminating "." of a reply.
void message_view_reply_end(Pop3Session& session);

// The rest of the error page when a part of a split message is missing:
// the navigation line, the header lines when they are shown, and the end of
// the part being read.
void write_missing_part_tail(Pop3Session& session);

// Lends these entries to the POP3 session; the server's start-up calls it
// before the server threads run.
void lend_message_view(RetrHandlers& handlers);

}  // namespace qavo
